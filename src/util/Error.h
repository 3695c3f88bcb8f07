#pragma once
// The one error type of the core. Its text is UTF-8 and, where the system shows it to the person,
// exactly the Japanese message the command would show. Thrown where the failure ends the command.
#include <stdexcept>
#include <string>

namespace rd {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace rd
