#include "cuenta/transporte.hpp"

#include <curl/curl.h>
#include <sodium.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace app {

namespace {

const ErrorCuenta kInalcanzable{TipoErrorCuenta::Inalcanzable, {}};

void iniciar_curl() {
  static std::once_flag una_vez;
  std::call_once(una_vez, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Header lines hold the credential: wiped before libcurl frees them.
struct Cabeceras {
  curl_slist* lista = nullptr;
  ~Cabeceras() {
    for (curl_slist* l = lista; l; l = l->next) sodium_memzero(l->data, std::char_traits<char>::length(l->data));
    curl_slist_free_all(lista);
  }
  bool agregar(std::string linea) {
    curl_slist* nueva = curl_slist_append(lista, linea.c_str());
    nucleo::borrar_texto(linea);
    if (!nueva) return false;
    lista = nueva;
    return true;
  }
};

struct Recepcion {
  std::string cuerpo;
  bool excedido = false;
};

// The cap sits here, not in CURLOPT_MAXFILESIZE: a body over it must still
// leave its status, and a 2xx is then a reply with a null body.
size_t recibir(char* datos, size_t, size_t n, void* usuario) {
  auto* r = static_cast<Recepcion*>(usuario);
  if (r->cuerpo.size() + n > kCuerpoMaximo) {
    r->excedido = true;
    return 0;
  }
  r->cuerpo.append(datos, n);
  return n;
}

struct Facil {
  CURL* h = curl_easy_init();
  ~Facil() { curl_easy_cleanup(h); }
};
struct Multi {
  CURLM* m = curl_multi_init();
  ~Multi() { curl_multi_cleanup(m); }
};

}  // namespace

bool cabecera_segura(std::string_view valor) { return valor.find_first_of(std::string_view("\r\n\0", 3)) == valor.npos; }

std::optional<std::string> variable_del_entorno(const char* nombre) {
  const char* v = std::getenv(nombre);
  if (!v) return std::nullopt;
  return std::string(v);
}

ProxyCuenta elegir_proxy(const LeerVariable& variable) {
  auto primera = [&](std::initializer_list<const char*> nombres) {
    for (const char* n : nombres) {
      auto v = variable(n);
      if (v && !v->empty()) return *v;
    }
    return std::string();
  };
  return {primera({"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"}),
          primera({"NO_PROXY", "no_proxy"})};
}

TransporteCurl::TransporteCurl(OpcionesTransporte opciones) : opciones_(std::move(opciones)) {}

ResultadoHttp TransporteCurl::enviar(const PeticionCuenta& p, std::stop_token parada) {
  if ((p.credencial && !cabecera_segura(p.credencial->texto())) || (p.turno && !cabecera_segura(p.turno->texto())))
    return tl::unexpected(kInalcanzable);
  if (parada.stop_requested()) return tl::unexpected(kInalcanzable);
  iniciar_curl();
  Facil facil;
  Multi multi;
  if (!facil.h || !multi.m) return tl::unexpected(kInalcanzable);
  CURL* h = facil.h;

  Cabeceras cab;
  bool bien = cab.agregar(p.aceptar_json ? "Accept: application/json" : "Accept:");
  if (p.credencial) bien = bien && cab.agregar("Authorization: Bearer " + p.credencial->texto());
  if (p.turno) bien = bien && cab.agregar("X-Turno: " + p.turno->texto());
  if (p.cuerpo) bien = bien && cab.agregar("Content-Type: application/json; charset=utf-8");
  bien = bien && cab.agregar("Expect:");
  if (!bien) return tl::unexpected(kInalcanzable);

  const ProxyCuenta proxy = elegir_proxy(opciones_.entorno);
  Recepcion recepcion;
  curl_easy_setopt(h, CURLOPT_URL, p.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(opciones_.tiempos.conectar.count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(opciones_.tiempos.peticion.count()));
  curl_easy_setopt(h, CURLOPT_PROXY, proxy.proxy.c_str());
  curl_easy_setopt(h, CURLOPT_NOPROXY, proxy.exentos.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, cab.lista);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, recibir);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &recepcion);
  if (opciones_.ca_prueba) {
    curl_blob ca{const_cast<char*>(opciones_.ca_prueba->data()), opciones_.ca_prueba->size(), CURL_BLOB_COPY};
    curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &ca);
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  }
  switch (p.metodo) {
    case Metodo::Get:
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
      break;
    case Metodo::Delete:
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "DELETE");
      break;
    case Metodo::Patch:
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "PATCH");
      [[fallthrough]];
    case Metodo::Post:
      // Not copied: the body may hold a password, and only our buffer is
      // wiped after the request.
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(p.cuerpo ? p.cuerpo->size() : 0));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, p.cuerpo ? p.cuerpo->c_str() : "");
      break;
  }

  if (curl_multi_add_handle(multi.m, h) != CURLM_OK) return tl::unexpected(kInalcanzable);
  // A stop wakes the poll at once, so no caller waits on a stalled peer.
  std::stop_callback despertar(parada, [&multi] { curl_multi_wakeup(multi.m); });
  CURLcode codigo = CURLE_OK;
  bool terminada = false;
  while (!terminada && !parada.stop_requested()) {
    int activas = 0;
    if (curl_multi_perform(multi.m, &activas) != CURLM_OK) break;
    int restantes = 0;
    while (CURLMsg* m = curl_multi_info_read(multi.m, &restantes)) {
      if (m->msg == CURLMSG_DONE) {
        codigo = m->data.result;
        terminada = true;
      }
    }
    if (terminada) break;
    if (curl_multi_poll(multi.m, nullptr, 0, 1000, nullptr) != CURLM_OK) break;
  }
  long estado = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &estado);
  curl_multi_remove_handle(multi.m, h);
  if (!terminada || codigo == CURLE_OPERATION_TIMEDOUT || estado <= 0) return tl::unexpected(kInalcanzable);
  if (codigo != CURLE_OK || recepcion.excedido) return RespuestaHttp{estado, std::nullopt};
  return RespuestaHttp{estado, std::move(recepcion.cuerpo)};
}

}  // namespace app
