/*
 * Opens the PDF with qpdf and runs every ToUnicode stream it finds on any dictionary, decoded by
 * qpdf's generalized filters, through ReplaceToUnicodeTargets. The file is rewritten only when
 * some map changed: it is written to "<path>.tmp" and then renamed over the original.
 */
#include "util/ui/PdfMend.h"

#include "util/PdfToUnicode.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <filesystem>
#include <memory>

namespace rd {

void MendToUnicodeMaps(const std::string& path, const std::map<char32_t, char32_t>& misnamed)
{
    QPDF pdf;
    pdf.processFile(path.c_str());
    bool changed = false;
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
        if (!object.isDictionary() || !object.hasKey("/ToUnicode"))
            continue;
        QPDFObjectHandle map = object.getKey("/ToUnicode");
        if (!map.isStream())
            continue;
        const std::shared_ptr<Buffer> data = map.getStreamData(qpdf_dl_generalized);
        const std::string text(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
        const std::string mended = ReplaceToUnicodeTargets(text, misnamed);
        if (mended != text) {
            // The null filter and decode parameters mark the new data as unencoded, so it is
            // stored exactly as given.
            map.replaceStreamData(mended, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
            changed = true;
        }
    }
    if (!changed)
        return;
    const std::string temporary = path + ".tmp";
    QPDFWriter writer(pdf, temporary.c_str());
    writer.write();
    std::filesystem::rename(temporary, path);
}

} // namespace rd
