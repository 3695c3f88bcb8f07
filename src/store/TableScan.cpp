/*
 * Reads the table file whole and checks its layout, then walks each record once, filling one
 * ScannedValue per requested field and passing them to `visit` per record; the text views point
 * into `bytes`, which lives until the function returns.
 */
#include "store/TableScan.h"

#include "store/LayoutCheck.h"
#include "store/TableFile.h"
#include "store/TableRecord.h"

namespace rd {

void ScanPlainValues(const std::string& path, const std::vector<std::string>& fields,
                     const std::function<void(const ScannedValue* values)>& visit)
{
    tablefile::Image image;
    const tablefile::FileBytes bytes = tablefile::ReadFile(path, &image);
    schema::CheckLayout(path, image.fields);
    // One walk over each record up to the last field asked for: where each field's value goes.
    std::vector<int> slotOf;
    for (std::size_t k = 0; k < fields.size(); ++k) {
        const auto index = static_cast<std::size_t>(RequireFieldIndex(image.fields, fields[k]));
        if (slotOf.size() <= index)
            slotOf.resize(index + 1, -1);
        // For fields {"b","a"} at indexes 3 and 1, slotOf becomes {-1,1,-1,0}: -1 marks a field
        // that is only skipped, and fields past index 3 are never walked.
        slotOf[index] = static_cast<int>(k);
    }
    std::vector<ScannedValue> values(fields.size());
    for (const std::string_view record : image.records) {
        const char* p = record.data();
        for (const int slot : slotOf) {
            if (slot >= 0) {
                const rec::Val v = rec::Read(p);
                ScannedValue& value = values[static_cast<std::size_t>(slot)];
                value.text = v.tag == tablefile::kText ? v.text : std::string_view();
                value.truth = v.tag == tablefile::kTrue;
            }
            // The value is skipped whether or not it was read, so `p` reaches the next field.
            p = rec::Skip(p);
        }
        visit(values.data());
    }
}

} // namespace rd
