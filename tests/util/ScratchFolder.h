#pragma once
// A fresh folder below the system's temporary folder, removed with everything in it at the end.
#include "util/Paths.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace rd::test {

class ScratchFolder {
public:
    ScratchFolder()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/rdtest.XXXXXX";
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern + "/";
    }
    ~ScratchFolder() { DeleteFolderTree(path_, true); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Path() const { return path_; } // ends in "/"
    std::string operator/(const std::string& name) const { return path_ + name; }

    static void Put(const std::string& path, const std::string& bytes)
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }

private:
    std::string path_;
};

} // namespace rd::test
