#pragma once
// Where the account service of a rendezvous server lives.
#include <optional>
#include <string>
#include <string_view>

namespace app {

// Only a secure ("wss://") rendezvous address has accounts: its host part
// with the trailing "/" removed gives "https://{}/api". Local addresses,
// "localhost" and texts with a port become plain "ws://": none.
std::optional<std::string> base_api_de_servidor(std::string_view servidor);

}  // namespace app
