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
    std::vector<int> indexes;
    for (const std::string& name : fields)
        indexes.push_back(RequireFieldIndex(image.fields, name));
    std::vector<ScannedValue> values(indexes.size());
    for (const std::string_view record : image.records) {
        for (std::size_t k = 0; k < indexes.size(); ++k) {
            const rec::Val v = rec::At(record, indexes[k]);
            values[k].text = v.tag == tablefile::kText ? v.text : std::string_view();
            values[k].truth = v.tag == tablefile::kTrue;
        }
        visit(values.data());
    }
}

} // namespace rd
