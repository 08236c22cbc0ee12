#include "cuenta/llavero.hpp"

#include <libsecret/secret.h>

#include <memory>

namespace app {

namespace {

// Items carry `service` and `username`, as other Secret Service clients
// read them; the schema name is not matched.
const SecretSchema kEsquema = {
    "com.brelmit.vurno",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"username", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// A GCancellable raised by the caller's stop.
class Cancelable {
 public:
  explicit Cancelable(std::stop_token parada)
      : c_(g_cancellable_new()), aviso_(std::move(parada), [c = c_] { g_cancellable_cancel(c); }) {}
  ~Cancelable() {
    g_object_unref(c_);
  }
  GCancellable* get() const { return c_; }

 private:
  GCancellable* c_;
  std::stop_callback<std::function<void()>> aviso_;
};

struct Atributos {
  GHashTable* tabla;
  Atributos(std::string_view clave)
      : tabla(secret_attributes_build(&kEsquema, "service", std::string(kServicioLlavero).c_str(), "username",
                                      std::string(clave).c_str(), nullptr)) {}
  ~Atributos() { g_hash_table_unref(tabla); }
};

std::string sin_error(GError* e) {
  std::string texto = e && e->message ? e->message : "";
  if (e) g_error_free(e);
  return texto;
}

}  // namespace

std::string clave_equipo(std::string_view base) { return "equipo:" + std::string(base); }
std::string clave_secreto(std::string_view base) { return "secreto:" + std::string(base); }
std::string clave_recordada(std::uint64_t id) { return "clave-" + std::to_string(id); }

std::optional<Secreto> llavero_leer_equipo(Llavero& llavero, std::string_view base, std::stop_token parada) {
  return llavero.leer(clave_equipo(base), std::move(parada));
}
void llavero_borrar_equipo(Llavero& llavero, std::string_view base, std::stop_token parada) {
  llavero.borrar(clave_equipo(base), std::move(parada));
}
tl::expected<void, std::string> llavero_guardar_secreto(Llavero& llavero, std::string_view base,
                                                        std::string_view valor, std::stop_token parada) {
  return llavero.guardar(clave_secreto(base), valor, std::move(parada));
}
void llavero_borrar_secreto(Llavero& llavero, std::string_view base, std::stop_token parada) {
  llavero.borrar(clave_secreto(base), std::move(parada));
}
std::optional<Secreto> llavero_leer_clave(Llavero& llavero, std::uint64_t id, std::stop_token parada) {
  return llavero.leer(clave_recordada(id), std::move(parada));
}

EntradaLlavero::EntradaLlavero(SecretService* servicio, std::string clave)
    : servicio_(SECRET_SERVICE(g_object_ref(servicio))), clave_(std::move(clave)) {}
EntradaLlavero::~EntradaLlavero() {
  if (servicio_) g_object_unref(servicio_);
}
EntradaLlavero::EntradaLlavero(EntradaLlavero&& otra) noexcept
    : servicio_(otra.servicio_), clave_(std::move(otra.clave_)) {
  otra.servicio_ = nullptr;
}

std::optional<Secreto> EntradaLlavero::obtener(std::stop_token parada) const {
  Cancelable c(std::move(parada));
  Atributos a(clave_);
  GError* e = nullptr;
  SecretValue* valor = secret_service_lookup_sync(servicio_, &kEsquema, a.tabla, c.get(), &e);
  sin_error(e);
  if (!valor) return std::nullopt;
  // The value sits in the client's wiped memory; our copy wipes itself.
  gsize largo = 0;
  const gchar* bytes = secret_value_get(valor, &largo);
  std::optional<Secreto> texto;
  if (bytes) texto.emplace(std::string_view(bytes, largo));
  secret_value_unref(valor);
  return texto;
}

tl::expected<void, std::string> EntradaLlavero::fijar(std::string_view valor, std::stop_token parada) const {
  Cancelable c(std::move(parada));
  Atributos a(clave_);
  const std::string etiqueta = "keyring:" + clave_ + "@" + std::string(kServicioLlavero);
  SecretValue* v = secret_value_new(valor.data(), static_cast<gssize>(valor.size()), "text/plain");
  GError* e = nullptr;
  const bool bien =
      secret_service_store_sync(servicio_, &kEsquema, a.tabla, SECRET_COLLECTION_DEFAULT, etiqueta.c_str(), v, c.get(), &e);
  secret_value_unref(v);
  std::string error = sin_error(e);
  if (!bien) return tl::unexpected(error.empty() ? std::string("sin respuesta") : error);
  return {};
}

void EntradaLlavero::eliminar(std::stop_token parada) const {
  Cancelable c(std::move(parada));
  Atributos a(clave_);
  GError* e = nullptr;
  secret_service_clear_sync(servicio_, &kEsquema, a.tabla, c.get(), &e);
  sin_error(e);
}

LlaveroSistema::LlaveroSistema(TiemposLlavero tiempos) : tiempos_(std::move(tiempos)) {}

LlaveroSistema::~LlaveroSistema() {
  if (servicio_) g_object_unref(servicio_);
}

bool LlaveroSistema::preparar(std::stop_token parada) {
  {
    std::shared_lock lectura(guardia_);
    if (servicio_) return true;
  }
  std::lock_guard uno(preparando_);
  {
    std::shared_lock lectura(guardia_);
    if (servicio_) return true;
  }
  const auto ahora = tiempos_.reloj();
  if (ultimo_intento_ && ahora - *ultimo_intento_ < tiempos_.reintento) return false;
  ultimo_intento_ = ahora;
  Cancelable c(std::move(parada));
  GError* e = nullptr;
  // Opening a session is a real exchange with the daemon: it fails when
  // nobody owns the name yet.
  SecretService* s = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, c.get(), &e);
  sin_error(e);
  if (!s) return false;
  std::unique_lock escritura(guardia_);
  servicio_ = s;
  return true;
}

std::optional<EntradaLlavero> LlaveroSistema::entrada_llavero(std::string_view clave, std::stop_token parada) {
  if (!preparar(parada)) return std::nullopt;
  std::shared_lock lectura(guardia_);
  if (!servicio_) return std::nullopt;
  return EntradaLlavero(servicio_, std::string(clave));
}

std::optional<Secreto> LlaveroSistema::leer(std::string_view clave, std::stop_token parada) {
  auto entrada = entrada_llavero(clave, parada);
  if (!entrada) return std::nullopt;
  return entrada->obtener(std::move(parada));
}

tl::expected<void, std::string> LlaveroSistema::guardar(std::string_view clave, std::string_view valor,
                                                        std::stop_token parada) {
  auto entrada = entrada_llavero(clave, parada);
  if (!entrada) return tl::unexpected(std::string(kLlaveroSinAbrir));
  auto hecho = entrada->fijar(valor, std::move(parada));
  if (!hecho) return tl::unexpected("No se pudo guardar en el llavero del sistema (" + hecho.error() + ").");
  return {};
}

void LlaveroSistema::borrar(std::string_view clave, std::stop_token parada) {
  if (auto entrada = entrada_llavero(clave, parada)) entrada->eliminar(std::move(parada));
}

LlaveroSistema& llavero_del_sistema() {
  static LlaveroSistema llavero;
  return llavero;
}

}  // namespace app
