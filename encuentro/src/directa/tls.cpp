#include "directa/tls.hpp"

#include <algorithm>
#include <ctime>

#include <gnutls/x509.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>
#include <sodium.h>

namespace encuentro::directa {

namespace {

// TLS 1.3 only, the AEADs QUIC defines, and no middlebox compatibility
// records (QUIC has none).
constexpr const char* PRIORIDAD =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+AES-128-GCM:+AES-256-GCM:+CHACHA20-POLY1305:"
    "%DISABLE_TLS13_COMPAT_MODE";
constexpr std::size_t BYTES_SERIE = 16;
constexpr std::time_t SEGUNDOS_DIA = 24 * 60 * 60;

template <class T, void (*Liberar)(T)>
struct Gnutls {
  T v = nullptr;
  ~Gnutls() {
    if (v) Liberar(v);
  }
};

int verificar(gnutls_session_t sesion) {
  auto* enlace = static_cast<EnlaceSesion*>(gnutls_session_get_ptr(sesion));
  if (enlace == nullptr || enlace->fijado == nullptr) return GNUTLS_E_CERTIFICATE_ERROR;
  unsigned n = 0;
  const gnutls_datum_t* pares = gnutls_certificate_get_peers(sesion, &n);
  if (pares == nullptr || n == 0) return GNUTLS_E_CERTIFICATE_ERROR;
  std::span<const std::uint8_t> hoja(pares[0].data, pares[0].size);
  return fijado_verificar_certificado(*enlace->fijado, hoja) ? 0 : GNUTLS_E_CERTIFICATE_ERROR;
}

tl::expected<std::vector<std::uint8_t>, int> exportar_der(gnutls_x509_crt_t crt) {
  gnutls_datum_t datos{};
  int r = gnutls_x509_crt_export2(crt, GNUTLS_X509_FMT_DER, &datos);
  if (r < 0) return tl::unexpected(r);
  std::vector<std::uint8_t> der(datos.data, datos.data + datos.size);
  gnutls_free(datos.data);
  return der;
}

}  // namespace

ConfigTls::~ConfigTls() {
  if (credenciales) gnutls_certificate_free_credentials(credenciales);
  if (prioridad) gnutls_priority_deinit(prioridad);
}

bool fijado_verificar_certificado(const Fijado& fijado, std::span<const std::uint8_t> hoja) {
  return hoja.size() == fijado.certificado.size() &&
         std::equal(hoja.begin(), hoja.end(), fijado.certificado.begin());
}

std::string describir_fijado(const Fijado& fijado) {
  return "Fijado { certificado: " + std::to_string(fijado.certificado.size()) +
         " bytes, proveedora: GnuTLS " + gnutls_check_version(nullptr) + " }";
}

tl::expected<CertificadoSesion, int> crear_certificado_sesion() {
  Gnutls<gnutls_x509_privkey_t, gnutls_x509_privkey_deinit> llave;
  Gnutls<gnutls_x509_crt_t, gnutls_x509_crt_deinit> crt;
  int r = gnutls_x509_privkey_init(&llave.v);
  if (r == 0) r = gnutls_x509_privkey_generate(llave.v, GNUTLS_PK_ECDSA,
                                               GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0);
  if (r == 0) r = gnutls_x509_crt_init(&crt.v);
  if (r == 0) r = gnutls_x509_crt_set_version(crt.v, 3);
  if (r == 0) {
    unsigned char serie[BYTES_SERIE];
    if (sodium_init() < 0) return tl::unexpected(GNUTLS_E_RANDOM_FAILED);
    randombytes_buf(serie, sizeof serie);
    serie[0] &= 0x7f;  // a positive INTEGER
    r = gnutls_x509_crt_set_serial(crt.v, serie, sizeof serie);
  }
  const std::time_t ahora = std::time(nullptr);
  if (r == 0) r = gnutls_x509_crt_set_activation_time(crt.v, ahora - SEGUNDOS_DIA);
  if (r == 0) r = gnutls_x509_crt_set_expiration_time(crt.v, ahora + 30 * SEGUNDOS_DIA);
  if (r == 0) r = gnutls_x509_crt_set_dn_by_oid(crt.v, GNUTLS_OID_X520_COMMON_NAME, 0,
                                                NOMBRE_SERVIDOR_DIRECTA.data(), NOMBRE_SERVIDOR_DIRECTA.size());
  if (r == 0) r = gnutls_x509_crt_set_subject_alt_name(crt.v, GNUTLS_SAN_DNSNAME, NOMBRE_SERVIDOR_DIRECTA.data(),
                                                       NOMBRE_SERVIDOR_DIRECTA.size(), GNUTLS_FSAN_SET);
  if (r == 0) r = gnutls_x509_crt_set_key(crt.v, llave.v);
  if (r == 0) r = gnutls_x509_crt_sign2(crt.v, crt.v, llave.v, GNUTLS_DIG_SHA256, 0);
  if (r < 0) return tl::unexpected(r);
  auto der = exportar_der(crt.v);
  if (!der) return tl::unexpected(der.error());

  auto config = std::make_shared<ConfigTls>();
  config->servidor = true;
  r = gnutls_certificate_allocate_credentials(&config->credenciales);
  if (r == 0) r = gnutls_certificate_set_x509_key(config->credenciales, &crt.v, 1, llave.v);
  if (r == 0) r = gnutls_priority_init(&config->prioridad, PRIORIDAD, nullptr);
  if (r < 0) return tl::unexpected(r);
  return CertificadoSesion{std::move(*der), std::move(config)};
}

tl::expected<std::shared_ptr<const ConfigTls>, int> preparar_cliente_directo(std::vector<std::uint8_t> certificado) {
  auto config = std::make_shared<ConfigTls>();
  config->fijado = Fijado{std::move(certificado)};
  int r = gnutls_certificate_allocate_credentials(&config->credenciales);
  if (r == 0) gnutls_certificate_set_verify_function(config->credenciales, verificar);
  if (r == 0) r = gnutls_priority_init(&config->prioridad, PRIORIDAD, nullptr);
  if (r < 0) return tl::unexpected(r);
  return config;
}

tl::expected<gnutls_session_t, int> abrir_sesion_tls(const ConfigTls& config, EnlaceSesion* enlace) {
  gnutls_session_t s = nullptr;
  int r = gnutls_init(&s, (config.servidor ? GNUTLS_SERVER : GNUTLS_CLIENT) | GNUTLS_NO_END_OF_EARLY_DATA);
  if (r < 0) return tl::unexpected(r);
  if (r == 0) r = gnutls_priority_set(s, config.prioridad);
  if (r == 0) {
    r = config.servidor ? ngtcp2_crypto_gnutls_configure_server_session(s)
                        : ngtcp2_crypto_gnutls_configure_client_session(s);
    if (r != 0) r = GNUTLS_E_INTERNAL_ERROR;
  }
  if (r == 0) r = gnutls_credentials_set(s, GNUTLS_CRD_CERTIFICATE, config.credenciales);
  if (r == 0) {
    gnutls_datum_t alpn{reinterpret_cast<unsigned char*>(const_cast<char*>(ALPN_DIRECTA.data())),
                        static_cast<unsigned>(ALPN_DIRECTA.size())};
    r = gnutls_alpn_set_protocols(s, &alpn, 1, GNUTLS_ALPN_MANDATORY);
  }
  if (r == 0 && !config.servidor) {
    r = gnutls_server_name_set(s, GNUTLS_NAME_DNS, NOMBRE_SERVIDOR_DIRECTA.data(), NOMBRE_SERVIDOR_DIRECTA.size());
  }
  if (r < 0) {
    gnutls_deinit(s);
    return tl::unexpected(r);
  }
  enlace->fijado = config.fijado ? &*config.fijado : nullptr;
  gnutls_session_set_ptr(s, enlace);
  return s;
}

}  // namespace encuentro::directa
