#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace vesk {

class PreferenceStore;

// A secret of this copy of the client, sent beside the device id. The device
// id is the machine id, which every local user can read; the key (kept in
// the user's own 0600 preference file) is what lets only this client replace
// its own free session.
class DeviceKeyService
{
public:
    static constexpr auto kKey = "device_key_v1";

    explicit DeviceKeyService(std::shared_ptr<PreferenceStore> store) : m_store(std::move(store)) { }

    // The stored key, or a new random one (stored when the store allows;
    // otherwise it lasts for this run).
    QString key();

    static bool isWellFormed(const QString &key);

private:
    std::shared_ptr<PreferenceStore> m_store;
    std::optional<QString> m_key;
};

} // namespace vesk
