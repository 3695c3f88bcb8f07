#pragma once
// Internal to the table component: the filter text of a table, parsed once when it is set.
// Forms: field = 'text' ('' for a quote inside), field = True/False, field = 123, field IS NULL,
// AND, OR (AND binds tighter) and parentheses; keywords in any case.
#include "store/TableRecord.h"

#include <memory>
#include <string>
#include <vector>

namespace rd::rec {

class FilterExpr {
public:
    // Throws rd::Error with the text and what is wrong in it.
    static std::unique_ptr<FilterExpr> Parse(const std::string& text);

    // Binds field names to positions; throws rd::Error for a field the schema lacks.
    void Resolve(const std::vector<FieldDef>& schema);
    bool Resolved() const { return resolved_; }
    bool Matches(std::string_view record) const;

    struct Node;
    ~FilterExpr();

private:
    FilterExpr() = default;
    std::unique_ptr<Node> root_;
    bool resolved_ = false;
};

} // namespace rd::rec
