#pragma once

#include "core/providers/provider.h"
#include "core/services/api_client.h"
#include "core/services/secure_store.h"

#include <memory>

namespace vesk {

// The platform's secure store; holds the bearer token only.
extern const Provider<std::shared_ptr<SecureStore>> secureStoreProvider;
// The one HTTP client of the backend, at the configured address.
extern const Provider<std::shared_ptr<ApiClient>> apiClientProvider;

} // namespace vesk
