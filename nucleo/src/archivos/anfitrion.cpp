#include "archivos/anfitrion.hpp"

#include "archivos/carpetas.hpp"
#include "archivos/nombres.hpp"
#include "archivos/textos.hpp"

namespace nucleo {

namespace {

void responder(ArchivosAnfitrion& archivos, Mensaje mensaje) { (void)archivos.envio->enviar(std::move(mensaje)); }

void atender_archivo(ArchivosAnfitrion& archivos, const msg::Archivo& m) {
  auto& tabla = *archivos.transferencias;
  if (!tabla.tiene_recepcion(m.id) && tabla.contar_recepciones() >= MAX_RECEPCIONES_A_LA_VEZ) {
    responder(archivos, msg::ArchivoFin{m.id, textos::rellenar(textos::ANFITRION_NO_PUDO_GUARDAR,
                                                                {textos::DEMASIADOS_A_LA_VEZ})});
    return;
  }
  auto recepcion = preparar_recepcion(archivos.carpeta, m.nombre, m.tamano);
  if (!recepcion) {
    responder(archivos, msg::ArchivoFin{m.id, textos::rellenar(textos::ANFITRION_NO_PUDO_GUARDAR,
                                                                {textos::de_error(recepcion.error())})});
    return;
  }
  archivos.transferencias->registrar_recepcion(m.id, std::move(*recepcion));
}

void atender_trozo(ArchivosAnfitrion& archivos, const msg::Trozo& m) {
  ResultadoTrozo resultado = archivos.transferencias->escribir_trozo(m.id, m.datos);
  if (std::holds_alternative<trozo::Escrito>(resultado))
    responder(archivos, msg::TrozoListo{m.id});
  else if (auto* fallido = std::get_if<trozo::Fallido>(&resultado))
    responder(archivos, msg::ArchivoFin{m.id, std::move(fallido->texto)});
}

void atender_fin(ArchivosAnfitrion& archivos, const msg::ArchivoFin& m) {
  auto fin = archivos.transferencias->terminar_recepcion(m.id, m.error);
  if (!fin) {
    archivos.transferencias->cancelar_transferencia(m.id);
    return;
  }
  // Failures are the viewer's to show, not this screen's.
  if (auto* listo = std::get_if<archivo::Listo>(&fin->estado); listo && listo->ruta && archivos.aviso)
    archivos.aviso(ArchivoRecibido{archivos.visor, std::move(fin->nombre), *listo->ruta});
}

std::string texto_de_apertura(const ErrorApertura& error) {
  if (auto* sistema = std::get_if<apertura::Sistema>(&error))
    return textos::rellenar(textos::NO_SE_PUDO_ABRIR, {textos::de_errno(sistema->codigo)});
  if (std::holds_alternative<apertura::Carpeta>(error)) return std::string(textos::ES_UNA_CARPETA);
  return textos::rellenar(textos::NO_SE_PUDO_ABRIR, {textos::NO_ES_ARCHIVO_NORMAL});
}

void atender_pedido(const std::shared_ptr<ArchivosAnfitrion>& archivos, const msg::PedirArchivo& m) {
  auto abierto = abrir_para_mandar(m.ruta);
  if (!abierto) {
    responder(*archivos, msg::ArchivoFin{m.id, texto_de_apertura(abierto.error())});
    return;
  }
  std::string nombre = nombre_de_ruta(m.ruta);
  std::uint64_t tamano = abierto->tamano;
  RegistroEnvio registro = archivos->transferencias->registrar_envio(m.id);
  if (!archivos->envio->enviar(msg::Archivo{m.id, nombre, tamano})) {
    archivos->transferencias->quitar_envio(registro);
    return;
  }
  auto trabajo = std::make_shared<TrabajoEnvio>(TrabajoEnvio{std::move(*abierto), std::move(nombre), registro});
  if (archivos->lanzar([archivos, trabajo] { hilo_archivo_anfitrion(archivos, trabajo); })) {
    // The viewer would wait for this file forever.
    archivos->transferencias->quitar_envio(registro);
    responder(*archivos, msg::ArchivoFin{m.id, std::string(textos::NO_SE_PUDO_EMPEZAR)});
  }
}

}  // namespace

bool atender_mensaje_anfitrion(const std::shared_ptr<ArchivosAnfitrion>& archivos, const Mensaje& mensaje) {
  if (auto* m = std::get_if<msg::Archivo>(&mensaje)) {
    atender_archivo(*archivos, *m);
  } else if (auto* m = std::get_if<msg::Trozo>(&mensaje)) {
    atender_trozo(*archivos, *m);
  } else if (auto* m = std::get_if<msg::TrozoListo>(&mensaje)) {
    archivos->transferencias->acreditar_trozo(m->id);
  } else if (auto* m = std::get_if<msg::ArchivoFin>(&mensaje)) {
    atender_fin(*archivos, *m);
  } else if (auto* m = std::get_if<msg::PedirCarpeta>(&mensaje)) {
    // A slow or hung folder must not hold the viewer's input: the listing is
    // read on a file thread of the session.
    if (archivos->lanzar([archivos, ruta = m->ruta] { responder(*archivos, listar_carpeta(ruta)); }))
      responder(*archivos, carpeta_fallida(m->ruta, std::string(textos::OCUPADO_CON_ARCHIVOS)));
  } else if (auto* m = std::get_if<msg::PedirArchivo>(&mensaje)) {
    atender_pedido(archivos, *m);
  } else {
    return false;
  }
  return true;
}

void hilo_archivo_anfitrion(std::shared_ptr<ArchivosAnfitrion> archivos, std::shared_ptr<TrabajoEnvio> trabajo) {
  const std::uint32_t id = trabajo->registro.id;
  auto fallo = mandar_trozos(*trabajo, *archivos->envio, archivos->tiempos);
  trabajo->abierto.archivo.cerrar();
  archivos->transferencias->quitar_envio(trabajo->registro);
  if (!fallo) {
    if (archivos->aviso) archivos->aviso(ArchivoLlevado{archivos->visor, trabajo->nombre});
  } else if (!*trabajo->registro.cancelado) {
    responder(*archivos, msg::ArchivoFin{id, *fallo});
  }
}

}  // namespace nucleo
