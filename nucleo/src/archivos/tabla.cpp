/*
 * Tracks a session's transfers in two maps, outgoing and incoming, each under its own mutex; no
 * method holds both at once. A sending thread shares its credit counter and cancel flag with the
 * outgoing map, so acknowledgements and cancellation reach it through the table. An incoming entry
 * owns its reception: chunks are written in place, and whichever call takes the entry out finishes
 * or discards it. Entries are moved out under the lock, while waking threads, syncing and deleting
 * files happen after it is released.
 */
#include "archivos/tabla.hpp"

#include "archivos/textos.hpp"

namespace nucleo {

namespace {

void detener(const EnvioArchivo& envio) {
  // The flag goes up before the counter closes, so a thread woken by the closure already finds it
  // set.
  envio.cancelado->exchange(true);
  envio.creditos->cerrar();  // wakes a thread waiting for a credit
}

}  // namespace

void Creditos::dar() {
  {
    std::lock_guard candado(mutex_);
    // At 8 stored credits a ninth is dropped, so surplus acknowledgements cannot widen the window.
    if (disponibles_ < VENTANA_TROZOS) ++disponibles_;
  }
  cambio_.notify_one();
}

std::size_t Creditos::tomar_todos() {
  std::lock_guard candado(mutex_);
  return std::exchange(disponibles_, 0);
}

Creditos::Espera Creditos::esperar(std::chrono::milliseconds plazo) {
  std::unique_lock candado(mutex_);
  // The predicate covers spurious wakeups and a credit given before the wait began, which returns
  // at once.
  bool llego = cambio_.wait_for(candado, plazo, [&] { return disponibles_ > 0 || cerrado_; });
  // Stored credits win over closure: closed with 2 left, the next two calls still return Credito
  // and the third returns Cerrada.
  if (disponibles_ > 0) {
    --disponibles_;
    return Espera::Credito;
  }
  return llego ? Espera::Cerrada : Espera::Agotada;
}

void Creditos::cerrar() {
  {
    std::lock_guard candado(mutex_);
    cerrado_ = true;
  }
  cambio_.notify_all();
}

RegistroEnvio TablaTransferencias::registrar_envio(std::uint32_t id) {
  EnvioArchivo nuevo{std::make_shared<Creditos>(), std::make_shared<std::atomic<bool>>(false)};
  std::optional<EnvioArchivo> anterior;
  {
    std::lock_guard candado(mutex_salientes_);
    auto [it, insertado] = salientes_.try_emplace(id, nuevo);
    // Replacing the older entry in the same locked step leaves no moment in which the id is
    // unregistered.
    if (!insertado) anterior = std::exchange(it->second, nuevo);
  }
  if (anterior) detener(*anterior);
  return RegistroEnvio{id, nuevo.creditos, nuevo.cancelado};
}

void TablaTransferencias::acreditar_trozo(std::uint32_t id) {
  std::shared_ptr<Creditos> creditos;
  {
    std::lock_guard candado(mutex_salientes_);
    auto it = salientes_.find(id);
    if (it == salientes_.end()) return;
    // The copied pointer keeps the counter alive if the entry is erased once the lock is released.
    creditos = it->second.creditos;
  }
  creditos->dar();
}

// Outgoing entries are looked up first; when one matches, an incoming transfer with the same id is
// left untouched.
bool TablaTransferencias::cancelar_transferencia(std::uint32_t id) {
  std::optional<EnvioArchivo> saliente;
  {
    std::lock_guard candado(mutex_salientes_);
    auto it = salientes_.find(id);
    if (it != salientes_.end()) {
      saliente = std::move(it->second);
      salientes_.erase(it);
    }
  }
  if (saliente) {
    detener(*saliente);
    return true;
  }
  std::optional<RecepcionArchivo> entrante;
  {
    std::lock_guard candado(mutex_entrantes_);
    auto it = entrantes_.find(id);
    if (it == entrantes_.end()) return false;
    entrante.emplace(std::move(it->second));
    entrantes_.erase(it);
  }
  descartar_recepcion(std::move(*entrante));
  return true;
}

void TablaTransferencias::quitar_envio(const RegistroEnvio& registro) {
  std::lock_guard candado(mutex_salientes_);
  auto it = salientes_.find(registro.id);
  // Counter identity tells registrations apart: after id 7 is registered again, the older thread's
  // counter no longer matches and the newer entry stays.
  if (it != salientes_.end() && it->second.creditos == registro.creditos) salientes_.erase(it);
}

void TablaTransferencias::cancelar_transferencias() {
  std::map<std::uint32_t, EnvioArchivo> salientes;
  {
    std::lock_guard candado(mutex_salientes_);
    // Swapping empties the map in one step, so the lock is not held while the threads are stopped.
    salientes.swap(salientes_);
  }
  for (auto& [id, envio] : salientes) detener(envio);
  std::map<std::uint32_t, RecepcionArchivo> entrantes;
  {
    std::lock_guard candado(mutex_entrantes_);
    entrantes.swap(entrantes_);
  }
  entrantes.clear();  // each partial file is deleted
}

void TablaTransferencias::registrar_recepcion(std::uint32_t id, RecepcionArchivo recepcion) {
  // Declared outside the locked block so that a replaced reception deletes its partial file after
  // the mutex is released.
  std::optional<RecepcionArchivo> anterior;
  {
    std::lock_guard candado(mutex_entrantes_);
    auto it = entrantes_.find(id);
    if (it != entrantes_.end()) {
      anterior.emplace(std::move(it->second));
      // Receptions cannot be move-assigned, and emplace would keep an existing entry, so the old
      // one has to be erased first.
      entrantes_.erase(it);
    }
    entrantes_.emplace(id, std::move(recepcion));
  }
}

ResultadoTrozo TablaTransferencias::escribir_trozo(std::uint32_t id, std::span<const std::uint8_t> datos) {
  std::optional<RecepcionArchivo> fallida;
  std::string texto;
  {
    // The lock stays held during the disk write, because a concurrent cancel or finish would move
    // the reception away under it.
    std::lock_guard candado(mutex_entrantes_);
    auto it = entrantes_.find(id);
    if (it == entrantes_.end()) return trozo::Desconocido{};
    RecepcionArchivo& recepcion = it->second;
    auto escrito = recepcion.escribir(datos);
    if (escrito) return trozo::Escrito{recepcion.nombre(), recepcion.recibido(), recepcion.tamano()};
    texto = textos::rellenar(textos::NO_SE_PUDO_GUARDAR_NOMBRE, {recepcion.nombre(), escrito.error()});
    // One failed write ends the transfer: the partial file is deleted on return, and later chunks
    // for this id get Desconocido.
    fallida.emplace(std::move(recepcion));
    entrantes_.erase(it);
  }
  return trozo::Fallido{std::move(texto)};
}

std::optional<FinRecepcion> TablaTransferencias::terminar_recepcion(std::uint32_t id, const std::string& error) {
  std::optional<RecepcionArchivo> recepcion;
  {
    std::lock_guard candado(mutex_entrantes_);
    auto it = entrantes_.find(id);
    if (it == entrantes_.end()) return std::nullopt;
    recepcion.emplace(std::move(it->second));
    entrantes_.erase(it);
  }
  std::string nombre = recepcion->nombre();
  if (!error.empty()) return FinRecepcion{std::move(nombre), archivo::Fallo{error}};
  // With 100000 bytes announced and 98304 received, the text becomes "No se pudo guardar (faltaron
  // 1696 bytes)." and the partial file is deleted on return.
  if (recepcion->recibido() != recepcion->tamano()) {
    std::string faltan = textos::rellenar(textos::FALTARON, {std::to_string(recepcion->tamano() - recepcion->recibido())});
    return FinRecepcion{std::move(nombre), archivo::Fallo{textos::rellenar(textos::NO_SE_PUDO_GUARDAR, {faltan})}};
  }
  // Only this path gives the file its final name; it runs unlocked because the sync to disk can be
  // slow.
  return FinRecepcion{std::move(nombre), recepcion->completar()};
}

bool TablaTransferencias::tiene_envio(std::uint32_t id) {
  std::lock_guard candado(mutex_salientes_);
  return salientes_.count(id) > 0;
}

bool TablaTransferencias::tiene_recepcion(std::uint32_t id) {
  std::lock_guard candado(mutex_entrantes_);
  return entrantes_.count(id) > 0;
}

std::size_t TablaTransferencias::contar_recepciones() {
  std::lock_guard candado(mutex_entrantes_);
  return entrantes_.size();
}

}  // namespace nucleo
