#pragma once
// The automatic-login password in the desktop's credential store (Secret Service, KWallet, ...),
// one entry per program folder. Nothing is ever written in clear: without a store the ID alone
// is kept.
#include "store/Session.h"

namespace rd {

class KeychainStore : public CredentialStore {
public:
    bool Available() override;
    std::optional<std::string> ReadPassword(const std::string& programFolder) override;
    bool WritePassword(const std::string& programFolder, const std::string& password) override;
    void RemovePassword(const std::string& programFolder) override;

private:
    std::optional<bool> available_;
};

} // namespace rd
