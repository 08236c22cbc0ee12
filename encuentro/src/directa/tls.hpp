#pragma once
// TLS for the direct path: the host's per-session self-signed certificate,
// and the viewer's check that the certificate it is shown is exactly the one
// the host sent over the relay.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2_crypto.h>
#include <tl/expected.hpp>

namespace encuentro::directa {

inline constexpr std::string_view ALPN_DIRECTA = "vurno/1";
inline constexpr std::string_view NOMBRE_SERVIDOR_DIRECTA = "vurno";

// The viewer's verifier: only the exact DER bytes count. Chain, name and
// time are not examined; TLS 1.2 never starts (the priority string allows
// TLS 1.3 alone); handshake signatures are checked by GnuTLS itself against
// the pinned certificate's key.
struct Fijado {
  std::vector<std::uint8_t> certificado;
};
bool fijado_verificar_certificado(const Fijado& fijado, std::span<const std::uint8_t> hoja);
std::string describir_fijado(const Fijado& fijado);

// Settings shared by every connection of one side; owns the GnuTLS objects.
struct ConfigTls {
  ConfigTls() = default;
  ~ConfigTls();
  ConfigTls(const ConfigTls&) = delete;
  ConfigTls& operator=(const ConfigTls&) = delete;

  bool servidor = false;
  gnutls_certificate_credentials_t credenciales = nullptr;
  gnutls_priority_t prioridad = nullptr;
  std::optional<Fijado> fijado;  // client only
};

// What GnuTLS's session pointer holds: ngtcp2's connection reference first
// (its crypto library reads it), then what our verifier needs.
struct EnlaceSesion {
  ngtcp2_crypto_conn_ref ref{};
  const Fijado* fijado = nullptr;
};

struct CertificadoSesion {
  std::vector<std::uint8_t> der;
  std::shared_ptr<const ConfigTls> config;
};

// A fresh ECDSA P-256 certificate signed with SHA-256, DNS name "vurno",
// and the server settings around it. Errors are GnuTLS codes.
tl::expected<CertificadoSesion, int> crear_certificado_sesion();
// The viewer's settings: TLS 1.3 only, ALPN "vurno/1", no client
// certificate, and the server's certificate pinned to `certificado`.
tl::expected<std::shared_ptr<const ConfigTls>, int> preparar_cliente_directo(std::vector<std::uint8_t> certificado);
// A session for one QUIC connection, configured for ngtcp2, with ALPN and
// (on the client) the server name. The caller owns it (gnutls_deinit).
tl::expected<gnutls_session_t, int> abrir_sesion_tls(const ConfigTls& config, EnlaceSesion* enlace);

}  // namespace encuentro::directa
