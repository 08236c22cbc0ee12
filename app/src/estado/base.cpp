#include "estado/base.hpp"

#include "lib/servidor.hpp"

namespace app {

std::optional<std::string> base_api_de_servidor(std::string_view servidor) {
  constexpr std::string_view kSeguro = "wss://";
  std::string url = encuentro::url_del_servidor(servidor);
  if (!std::string_view(url).starts_with(kSeguro)) return std::nullopt;
  // An address the rendezvous client could not reach either (no host, a
  // bad port, white space or control bytes) has no account service: its
  // text must not end up in a request line or a keyring key.
  if (!encuentro::leer_url_ws(url)) return std::nullopt;
  std::string_view resto = std::string_view(url).substr(kSeguro.size());
  while (!resto.empty() && resto.back() == '/') resto.remove_suffix(1);
  return "https://" + std::string(resto) + "/api";
}

}  // namespace app
