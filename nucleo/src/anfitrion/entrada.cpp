#include "anfitrion/entrada.hpp"

namespace nucleo {

Resultado<void> enviar_con_candado(EscritorCompartido& c, const Mensaje& mensaje) {
  std::lock_guard l(c.m);
  return escribir_mensaje(c.escritor, mensaje);
}

void SenalesSesion::despertar() {
  {
    std::lock_guard l(m_);
    despierto_ = true;
  }
  cv_.notify_all();
}

void SenalesSesion::esperar(std::chrono::milliseconds como_mucho) {
  std::unique_lock l(m_);
  cv_.wait_for(l, como_mucho, [&] { return despierto_; });
  despierto_ = false;
}

std::string cambiar_meta_control(const std::string& codigo) {
  if (codigo == "MetaLeft") return "ControlLeft";
  if (codigo == "ControlLeft") return "MetaLeft";
  if (codigo == "MetaRight") return "ControlRight";
  if (codigo == "ControlRight") return "MetaRight";
  return codigo;
}

void recibir_del_visor(BucleAnfitrion b) {
  std::unique_ptr<Inyector> inyector;
  if (b.fabrica_inyector) {
    // Without an injector the session goes on with pictures, clipboard and files.
    if (auto r = b.fabrica_inyector(b.rectangulo)) inyector = std::move(*r);
  }
  auto& s = *b.senales;
  for (;;) {
    auto leido = leer_mensaje(b.lector);
    if (!leido) {
      const auto& e = leido.error();
      if (e.tipo == TipoError::Red && e.red != TipoRed::FinInesperado) s.cortado = true;
      break;
    }
    if (b.detenido && b.detenido->load()) break;
    Mensaje& m = *leido;
    if (es<msg::PedirClave>(m)) {
      s.pedir_clave = true;
    } else if (es<msg::Listo>(m)) {
      auto viejo = s.en_vuelo.load();
      while (!s.en_vuelo.compare_exchange_weak(viejo, viejo > 0 ? viejo - 1 : 0)) {
      }
      s.despertar();
    } else if (es<msg::Adios>(m)) {
      break;
    } else if (auto* t = std::get_if<msg::Tecla>(&m)) {
      if (inyector) {
        if (b.cambiar_meta_control) t->codigo = cambiar_meta_control(t->codigo);
        (void)inyector->inyectar_entrada(m);
      }
    } else if (es<msg::Raton>(m) || es<msg::Boton>(m) || es<msg::Rueda>(m)) {
      if (inyector) (void)inyector->inyectar_entrada(m);
    } else if (es<msg::CtrlAltSupr>(m)) {
      if (b.ctrl_alt_supr) b.ctrl_alt_supr();
    } else if (auto* p = std::get_if<msg::Portapapeles>(&m)) {
      if (b.textos_al_portapapeles) (void)b.textos_al_portapapeles->enviar(std::move(p->texto));
    } else if (b.archivos && atender_mensaje_anfitrion(b.archivos, m)) {
      // handled by the file part
    } else if (inyector) {
      (void)inyector->inyectar_entrada(m);
    }
  }
  if (inyector) inyector->soltar_todo();
  s.terminado = true;
  s.despertar();
  // Leaving drops the injector's connection and the clipboard sender,
  // which closes the watcher's channel.
}

}  // namespace nucleo
