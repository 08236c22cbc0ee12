#include "apoyo/certificados.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace prueba {

namespace {

template <class T, void (*Liberar)(T*)>
struct Borrar {
  void operator()(T* p) const { Liberar(p); }
};
using Llave = std::unique_ptr<EVP_PKEY, Borrar<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Borrar<X509, X509_free>>;

void exigir(bool ok, const char* que) {
  if (!ok) throw std::runtime_error(std::string("certificados de prueba: ") + que);
}

Llave llave_nueva() {
  Llave llave(EVP_EC_gen("P-256"));
  exigir(llave != nullptr, "EVP_EC_gen");
  return llave;
}

void extension(X509* cert, X509* emisor, int nid, const char* valor) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, emisor, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, valor);
  exigir(ext != nullptr, "extensión");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

Cert certificado(EVP_PKEY* llave, const char* nombre, X509* emisor, long serie) {
  Cert cert(X509_new());
  exigir(cert != nullptr, "X509_new");
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serie);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), llave);
  X509_NAME* sujeto = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(sujeto, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(nombre), -1, -1, 0);
  X509_set_issuer_name(cert.get(), emisor ? X509_get_subject_name(emisor) : sujeto);
  return cert;
}

std::string pem_de(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* datos;
  long largo = BIO_get_mem_data(bio, &datos);
  std::string pem(datos, static_cast<std::size_t>(largo));
  BIO_free(bio);
  return pem;
}

std::string pem_de(EVP_PKEY* llave) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, llave, nullptr, nullptr, 0, nullptr, nullptr);
  char* datos;
  long largo = BIO_get_mem_data(bio, &datos);
  std::string pem(datos, static_cast<std::size_t>(largo));
  BIO_free(bio);
  return pem;
}

bool es_ip(const std::string& t) {
  return t.find_first_not_of("0123456789.") == std::string::npos || t.find(':') != std::string::npos;
}

}  // namespace

Certificados crear_certificados(const std::string& nombre) {
  Llave llave_ca = llave_nueva();
  Cert ca = certificado(llave_ca.get(), "CA de prueba", nullptr, 1);
  extension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  extension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  extension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  exigir(X509_sign(ca.get(), llave_ca.get(), EVP_sha256()) > 0, "firma de la CA");

  Llave llave = llave_nueva();
  Cert cert = certificado(llave.get(), nombre.c_str(), ca.get(), 2);
  extension(cert.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  extension(cert.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
  extension(cert.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  extension(cert.get(), ca.get(), NID_authority_key_identifier, "keyid");
  std::string alt = (es_ip(nombre) ? "IP:" : "DNS:") + nombre;
  extension(cert.get(), ca.get(), NID_subject_alt_name, alt.c_str());
  exigir(X509_sign(cert.get(), llave_ca.get(), EVP_sha256()) > 0, "firma del servidor");

  return {pem_de(ca.get()), pem_de(cert.get()), pem_de(llave.get())};
}

ConfianzaPrueba::ConfianzaPrueba(const std::string& ca_pem) {
  char plantilla[] = "/tmp/vurno-ca-XXXXXX";
  exigir(mkdtemp(plantilla) != nullptr, "mkdtemp");
  carpeta_ = plantilla;
  std::filesystem::create_directory(carpeta_ + "/vacia");
  std::ofstream(carpeta_ + "/ca.pem") << ca_pem;
  if (const char* v = std::getenv("SSL_CERT_FILE")) habia_archivo_ = true, archivo_anterior_ = v;
  if (const char* v = std::getenv("SSL_CERT_DIR")) habia_carpeta_ = true, carpeta_anterior_ = v;
  setenv("SSL_CERT_FILE", (carpeta_ + "/ca.pem").c_str(), 1);
  setenv("SSL_CERT_DIR", (carpeta_ + "/vacia").c_str(), 1);
}

ConfianzaPrueba::~ConfianzaPrueba() {
  if (habia_archivo_) setenv("SSL_CERT_FILE", archivo_anterior_.c_str(), 1); else unsetenv("SSL_CERT_FILE");
  if (habia_carpeta_) setenv("SSL_CERT_DIR", carpeta_anterior_.c_str(), 1); else unsetenv("SSL_CERT_DIR");
  std::error_code ec;
  std::filesystem::remove_all(carpeta_, ec);
}

}  // namespace prueba
