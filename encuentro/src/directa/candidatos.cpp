#include "directa/candidatos.hpp"

#include <algorithm>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <sodium.h>

#include "texto/espacios.hpp"
#include "texto/hex.hpp"
#include "texto/puerto.hpp"

namespace encuentro::directa {

namespace ip = boost::asio::ip;

namespace {

constexpr std::string_view PREFIJOS_TUNEL[] = {"utun", "tun", "tap", "ppp", "ipsec", "wg"};
constexpr std::string_view PARTES_TUNEL[] = {"vpn", "wireguard", "zerotier", "tailscale", "fortinet", "tap-windows"};

// Interface names are ASCII in practice, and no tunnel word holds a letter
// whose upper case lies outside ASCII, so ASCII lower case decides the same.
std::string minusculas(std::string_view texto) {
  std::string r(texto);
  for (char& c : r) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return r;
}

// Addresses nobody should be sent punching datagrams to.
bool direccion_aceptable(const DireccionUdp& d) {
  if (d.port() == 0) return false;
  const ip::address a = d.address();
  if (a.is_unspecified() || a.is_multicast()) return false;
  if (a.is_v4() && a.to_v4() == ip::address_v4::broadcast()) return false;
  return true;
}

std::string texto_direccion(const DireccionUdp& d) {
  const bool v6 = d.address().is_v6();
  std::string t;
  if (v6) t.push_back('[');
  t.append(d.address().to_string());
  if (v6) t.push_back(']');
  t.push_back(':');
  t.append(std::to_string(d.port()));
  return t;
}

}  // namespace

LlaveDirecta::~LlaveDirecta() { sodium_memzero(bytes.data(), bytes.size()); }

LlaveDirecta LlaveDirecta::aleatoria() {
  if (sodium_init() < 0) std::abort();  // no usable random source at all
  LlaveDirecta llave;
  randombytes_buf(llave.bytes.data(), llave.bytes.size());
  return llave;
}

bool LlaveDirecta::igual(std::span<const std::uint8_t> otra) const {
  if (otra.size() != bytes.size()) return false;
  return sodium_memcmp(bytes.data(), otra.data(), bytes.size()) == 0;
}

bool es_interfaz_tunel(std::string_view nombre) {
  const std::string n = minusculas(nombre);
  for (std::string_view p : PREFIJOS_TUNEL) {
    if (n.starts_with(p)) return true;
  }
  for (std::string_view p : PARTES_TUNEL) {
    if (n.find(p) != std::string::npos) return true;
  }
  return false;
}

std::optional<std::vector<EntradaInterfaz>> listar_interfaces() {
  ifaddrs* lista = nullptr;
  if (getifaddrs(&lista) != 0) return std::nullopt;
  std::vector<EntradaInterfaz> entradas;
  for (ifaddrs* i = lista; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_name == nullptr) continue;
    if (i->ifa_addr->sa_family == AF_INET) {
      const auto* sa = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
      entradas.push_back({i->ifa_name, ip::address_v4(ntohl(sa->sin_addr.s_addr))});
    } else if (i->ifa_addr->sa_family == AF_INET6) {
      const auto* sa = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
      ip::address_v6::bytes_type b;
      std::copy_n(sa->sin6_addr.s6_addr, b.size(), b.begin());
      entradas.push_back({i->ifa_name, ip::address_v6(b, sa->sin6_scope_id)});
    }
  }
  freeifaddrs(lista);
  return entradas;
}

std::vector<ip::address_v4> filtrar_interfaces(std::span<const EntradaInterfaz> entradas) {
  std::vector<ip::address_v4> r;
  for (const EntradaInterfaz& e : entradas) {
    if (es_interfaz_tunel(e.nombre)) continue;
    if (!e.direccion.is_v4()) continue;
    const auto octetos = e.direccion.to_v4().to_bytes();
    if (octetos[0] == 127) continue;
    if (octetos[0] == 169 && octetos[1] == 254) continue;
    r.push_back(e.direccion.to_v4());
  }
  std::sort(r.begin(), r.end(), [](auto a, auto b) { return a.to_uint() < b.to_uint(); });
  r.erase(std::unique(r.begin(), r.end()), r.end());
  return r;
}

std::vector<ip::address_v4> candidatos_locales(bool remoto) {
  if (!remoto) return {ip::address_v4::loopback()};
  auto entradas = listar_interfaces();
  if (!entradas) return {};
  return filtrar_interfaces(*entradas);
}

std::vector<DireccionUdp> unir_candidatos(std::span<const ip::address_v4> locales, std::uint16_t puerto,
                                          std::span<const DireccionUdp> publicas) {
  std::vector<DireccionUdp> r;
  for (const auto& a : locales) r.emplace_back(a, puerto);
  for (const auto& p : publicas) {
    if (std::find(r.begin(), r.end(), p) == r.end()) r.push_back(p);
  }
  return r;
}

std::string texto_candidatos(const Candidatos& c) {
  std::string lista;
  for (const DireccionUdp& d : c.direcciones) {
    if (!lista.empty()) lista += ',';
    lista += texto_direccion(d);
  }
  if (lista.empty()) lista.push_back('-');
  std::string texto = std::string(PREFIJO_CANDIDATOS) + lista;
  if (c.certificado) {
    texto += ' ';
    texto += nucleo::codificar_hex(c.llave.bytes);
    texto += ' ';
    texto += nucleo::codificar_hex(*c.certificado);
  }
  return texto;
}

std::optional<DireccionUdp> leer_direccion(std::string_view t) {
  if (t.starts_with('[')) {
    std::size_t cierre = t.find("]:");
    if (cierre == std::string_view::npos) return std::nullopt;
    std::string anfitrion(t.substr(1, cierre - 1));
    in6_addr a6{};
    if (inet_pton(AF_INET6, anfitrion.c_str(), &a6) != 1) return std::nullopt;
    auto puerto = nucleo::leer_puerto(t.substr(cierre + 2));
    if (!puerto) return std::nullopt;
    ip::address_v6::bytes_type b;
    std::copy_n(a6.s6_addr, b.size(), b.begin());
    return DireccionUdp(ip::address_v6(b), *puerto);
  }
  std::size_t dos_puntos = t.rfind(':');
  if (dos_puntos == std::string_view::npos) return std::nullopt;
  std::string anfitrion(t.substr(0, dos_puntos));
  in_addr a4{};
  if (inet_pton(AF_INET, anfitrion.c_str(), &a4) != 1) return std::nullopt;
  auto puerto = nucleo::leer_puerto(t.substr(dos_puntos + 1));
  if (!puerto) return std::nullopt;
  return DireccionUdp(ip::address_v4(ntohl(a4.s_addr)), *puerto);
}

std::optional<Candidatos> leer_candidatos(std::string_view texto) {
  if (texto.size() > MAX_TEXTO_CANDIDATOS || !texto.starts_with(PREFIJO_CANDIDATOS)) return std::nullopt;
  const auto campos = nucleo::partir_en_espacios(texto.substr(PREFIJO_CANDIDATOS.size()));
  if (campos.size() != 1 && campos.size() != 3) return std::nullopt;

  Candidatos c;
  if (campos[0] != "-") {
    std::string_view resto = campos[0];
    while (true) {
      std::size_t coma = resto.find(',');
      auto d = leer_direccion(resto.substr(0, coma));
      // A repeated address would only multiply what we send to it.
      if (d && direccion_aceptable(*d) && c.direcciones.size() < MAX_DIRECCIONES_PAR &&
          std::find(c.direcciones.begin(), c.direcciones.end(), *d) == c.direcciones.end()) {
        c.direcciones.push_back(*d);
      }
      if (coma == std::string_view::npos) break;
      resto.remove_prefix(coma + 1);
    }
  }
  if (campos.size() == 3) {
    auto llave = nucleo::decodificar_hex(campos[1]);
    if (!llave || llave->size() != BYTES_LLAVE) return std::nullopt;
    std::copy(llave->begin(), llave->end(), c.llave.bytes.begin());
    sodium_memzero(llave->data(), llave->size());
    auto cert = nucleo::decodificar_hex(campos[2]);
    if (!cert) return std::nullopt;
    c.certificado = std::move(*cert);
  }
  return c;
}

}  // namespace encuentro::directa
