#pragma once
// Certificates made at test time: a test CA and a server certificate it
// signs, and the trust of that CA through OpenSSL's usual variables.
#include <string>

namespace prueba {

struct Certificados {
  std::string ca;           // PEM of the CA certificate
  std::string certificado;  // PEM of the server certificate (signed by `ca`)
  std::string llave;        // PEM of the server's private key
};

// A fresh CA (P-256) and a server certificate for `nombre` (a DNS name in
// subjectAltName; an IP address text gives an IP entry instead).
Certificados crear_certificados(const std::string& nombre = "localhost");

// While alive, SSL_CERT_FILE names a file holding `ca_pem` and SSL_CERT_DIR
// an empty folder, so only that CA is trusted; the old values come back after.
class ConfianzaPrueba {
 public:
  explicit ConfianzaPrueba(const std::string& ca_pem);
  ~ConfianzaPrueba();
  ConfianzaPrueba(const ConfianzaPrueba&) = delete;
  ConfianzaPrueba& operator=(const ConfianzaPrueba&) = delete;

 private:
  std::string carpeta_;
  std::string archivo_anterior_, carpeta_anterior_;
  bool habia_archivo_ = false, habia_carpeta_ = false;
};

}  // namespace prueba
