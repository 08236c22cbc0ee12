#include "archivos/visor.hpp"

#include <sys/stat.h>

#include "archivos/nombres.hpp"
#include "archivos/textos.hpp"
#include "canal/envio.hpp"

namespace nucleo {

namespace {

void atender_archivo(ArchivosVisor& archivos, EnvioMensajes& envio, const msg::Archivo& m) {
  auto carpeta = archivos.quitar_pedido(m.id);
  if (!carpeta) return;  // never asked for
  auto recepcion = preparar_recepcion(*carpeta, m.nombre, m.tamano);
  if (!recepcion) {
    std::string nombre = limpiar_nombre(m.nombre);
    std::string texto = textos::rellenar(textos::NO_SE_PUDO_GUARDAR_AQUI, {nombre, textos::de_error(recepcion.error())});
    (void)envio.enviar(msg::ArchivoFin{m.id, texto});
    avisar_archivo(archivos.aviso, m.id, std::move(nombre), false, archivo::Fallo{std::move(texto)});
    return;
  }
  std::string nombre = recepcion->nombre();
  archivos.transferencias.registrar_recepcion(m.id, std::move(*recepcion));
  avisar_archivo(archivos.aviso, m.id, std::move(nombre), false, archivo::Avance{0, m.tamano});
}

void atender_trozo(ArchivosVisor& archivos, EnvioMensajes& envio, const msg::Trozo& m) {
  ResultadoTrozo resultado = archivos.transferencias.escribir_trozo(m.id, m.datos);
  if (auto* escrito = std::get_if<trozo::Escrito>(&resultado)) {
    (void)envio.enviar(msg::TrozoListo{m.id});
    // Every 256 KiB boundary crossed, whatever the chunk sizes, and the end.
    std::uint64_t antes = escrito->recibido - m.datos.size();
    if (escrito->recibido == escrito->tamano || escrito->recibido / PASO_AVANCE_RECEPCION > antes / PASO_AVANCE_RECEPCION)
      avisar_archivo(archivos.aviso, m.id, escrito->nombre, false, archivo::Avance{escrito->recibido, escrito->tamano});
  } else if (auto* fallido = std::get_if<trozo::Fallido>(&resultado)) {
    (void)envio.enviar(msg::ArchivoFin{m.id, fallido->texto});
    avisar_archivo(archivos.aviso, m.id, {}, false, archivo::Fallo{fallido->texto});
  }
}

void atender_fin(ArchivosVisor& archivos, const msg::ArchivoFin& m) {
  if (auto fin = archivos.transferencias.terminar_recepcion(m.id, m.error)) {
    avisar_archivo(archivos.aviso, m.id, std::move(fin->nombre), false, std::move(fin->estado));
    return;
  }
  bool saliente = archivos.transferencias.cancelar_transferencia(m.id);
  bool pedido = archivos.quitar_pedido(m.id).has_value();
  if (saliente || pedido) avisar_archivo(archivos.aviso, m.id, {}, !pedido, archivo::Fallo{m.error});
}

ErrorNucleo error_de_sistema(const std::error_code& codigo) {
  return ErrorNucleo{TipoError::Red, textos::de_error(codigo), TipoRed::Sistema, codigo.value()};
}

}  // namespace

void ArchivosVisor::anotar_pedido(std::uint32_t id, std::filesystem::path carpeta) {
  std::lock_guard candado(mutex_pedidos_);
  pedidos_[id] = std::move(carpeta);
}

bool ArchivosVisor::tomar_carpeta_pedida() {
  auto n = carpetas_pedidas_.load();
  while (n > 0 && !carpetas_pedidas_.compare_exchange_weak(n, n - 1)) {
  }
  return n > 0;
}

std::optional<std::filesystem::path> ArchivosVisor::quitar_pedido(std::uint32_t id) {
  std::lock_guard candado(mutex_pedidos_);
  auto it = pedidos_.find(id);
  if (it == pedidos_.end()) return std::nullopt;
  std::filesystem::path carpeta = std::move(it->second);
  pedidos_.erase(it);
  return carpeta;
}

std::shared_ptr<ArchivosVisor> crear_archivos_visor(bool ofrece, AvisoArchivo aviso) {
  if (!ofrece) return nullptr;
  return std::make_shared<ArchivosVisor>(std::move(aviso));
}

bool atender_mensaje_visor(ArchivosVisor& archivos, EnvioMensajes& envio, const Mensaje& mensaje) {
  if (auto* m = std::get_if<msg::Archivo>(&mensaje)) {
    atender_archivo(archivos, envio, *m);
  } else if (auto* m = std::get_if<msg::Trozo>(&mensaje)) {
    atender_trozo(archivos, envio, *m);
  } else if (auto* m = std::get_if<msg::TrozoListo>(&mensaje)) {
    archivos.transferencias.acreditar_trozo(m->id);
  } else if (auto* m = std::get_if<msg::ArchivoFin>(&mensaje)) {
    atender_fin(archivos, *m);
  } else {
    return false;
  }
  return true;
}

Resultado<std::uint32_t> ofrecer_archivo(const std::shared_ptr<ArchivosVisor>& archivos,
                                         const std::shared_ptr<EnvioMensajes>& envio,
                                         const std::filesystem::path& ruta) {
  struct stat datos;
  if (::stat(ruta.c_str(), &datos) == 0 && S_ISDIR(datos.st_mode))
    return Fallo(ErrorNucleo::rechazado(std::string(textos::CARPETAS_NO)));
  auto abierto = abrir_para_mandar(ruta);
  if (!abierto) {
    if (auto* sistema = std::get_if<apertura::Sistema>(&abierto.error()))
      return Fallo(ErrorNucleo::de_red(sistema->codigo));
    if (std::holds_alternative<apertura::Carpeta>(abierto.error()))
      return Fallo(ErrorNucleo::rechazado(std::string(textos::CARPETAS_NO)));
    return Fallo(ErrorNucleo::rechazado(textos::rellenar(textos::NO_SE_PUDO_ABRIR, {textos::NO_ES_ARCHIVO_NORMAL})));
  }
  std::string nombre = nombre_de_ruta(ruta.native());
  std::uint32_t id = archivos->tomar_id();
  std::uint64_t tamano = abierto->tamano;
  RegistroEnvio registro = archivos->transferencias.registrar_envio(id);
  if (!envio->enviar(msg::Archivo{id, nombre, tamano})) {
    archivos->transferencias.quitar_envio(registro);
    return Fallo(ErrorNucleo::rechazado(std::string(SESION_TERMINO)));
  }
  avisar_archivo(archivos->aviso, id, nombre, true, archivo::Avance{0, tamano});
  auto trabajo = std::make_shared<TrabajoEnvio>(TrabajoEnvio{std::move(*abierto), nombre, registro});
  std::error_code arranque = archivos->lanzar([archivos, envio, trabajo] { hilo_archivo_visor(archivos, envio, trabajo); });
  if (arranque) {
    // The host would wait for this file forever: end it on both sides.
    archivos->transferencias.quitar_envio(registro);
    std::string texto(textos::NO_SE_PUDO_EMPEZAR);
    (void)envio->enviar(msg::ArchivoFin{id, texto});
    avisar_archivo(archivos->aviso, id, nombre, true, archivo::Fallo{texto});
    return Fallo(error_de_sistema(arranque));
  }
  return id;
}

Resultado<std::uint32_t> traer_archivo_visor(ArchivosVisor& archivos, EnvioMensajes& envio, const std::string& ruta,
                                             const std::filesystem::path& carpeta) {
  std::uint32_t id = archivos.tomar_id();
  archivos.anotar_pedido(id, carpeta);
  if (auto enviado = envio.enviar(msg::PedirArchivo{id, ruta}); !enviado) {
    archivos.quitar_pedido(id);
    return Fallo(enviado.error());
  }
  return id;
}

void cancelar_archivo_visor(ArchivosVisor& archivos, EnvioMensajes& envio, std::uint32_t id) {
  archivos.quitar_pedido(id);
  archivos.transferencias.cancelar_transferencia(id);
  (void)envio.enviar(msg::ArchivoFin{id, std::string(textos::SE_CANCELO)});
  avisar_archivo(archivos.aviso, id, {}, false, archivo::Fallo{std::string(textos::CANCELASTE)});
}

void hilo_archivo_visor(std::shared_ptr<ArchivosVisor> archivos, std::shared_ptr<EnvioMensajes> envio,
                        std::shared_ptr<TrabajoEnvio> trabajo) {
  const std::uint32_t id = trabajo->registro.id;
  const std::uint64_t tamano = trabajo->abierto.tamano;
  auto al_avanzar = [&](std::uint64_t hecho) {
    avisar_archivo(archivos->aviso, id, trabajo->nombre, true, archivo::Avance{hecho, tamano});
  };
  auto fallo = mandar_trozos(*trabajo, *envio, archivos->tiempos, al_avanzar, archivos->reloj);
  trabajo->abierto.archivo.cerrar();
  archivos->transferencias.quitar_envio(trabajo->registro);
  if (!fallo) {
    avisar_archivo(archivos->aviso, id, trabajo->nombre, true, archivo::Listo{});
  } else if (!*trabajo->registro.cancelado) {
    (void)envio->enviar(msg::ArchivoFin{id, *fallo});
    avisar_archivo(archivos->aviso, id, trabajo->nombre, true, archivo::Fallo{*fallo});
  }
}

}  // namespace nucleo
