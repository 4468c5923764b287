/*
 * Supplies the secure store and the HTTP client; the client is handed the store from
 * secureStoreProvider, so it shares that object with the provider's other readers.
 */
#include "api_providers.h"

#include "core/config/app_config.h"

namespace vesk {

const Provider<std::shared_ptr<SecureStore>> secureStoreProvider {
    QStringLiteral("secureStoreProvider"), [](Ref) { return std::make_shared<SecureStore>(); }};

const Provider<std::shared_ptr<ApiClient>> apiClientProvider {QStringLiteral("apiClientProvider"), [](Ref ref) {
                                                                  ApiClientOptions options;
                                                                  // Only the address is set here; the remaining
                                                                  // options keep the defaults of ApiClientOptions.
                                                                  options.baseUrl = AppConfig::apiBaseUrl();
                                                                  return std::make_shared<ApiClient>(
                                                                      options, ref.read(secureStoreProvider));
                                                              }};

} // namespace vesk
