#include "sesion/comandos_sesion.hpp"

#include <thread>

#include "cliente/entorno_red.hpp"
#include "llamadas/llamadas.hpp"
#include "cliente/peticiones.hpp"
#include "estado/frase.hpp"
#include "lib/id_equipo.hpp"

namespace app {

namespace {


// The file part's way to send: the session's queue, or "La sesión ya terminó.".
class EnvioVisor : public nucleo::EnvioMensajes {
 public:
  explicit EnvioVisor(nucleo::Visor& visor) : visor_(visor) {}
  nucleo::Resultado<void> enviar(nucleo::Mensaje mensaje) override {
    return nucleo::enviar_a_sesion(visor_, std::move(mensaje));
  }

 private:
  nucleo::Visor& visor_;
};

// Queues one message on the open session.
ResultadoSesion enviar(Estado& estado, nucleo::Mensaje mensaje) {
  std::lock_guard l(estado.sesion_visor.cerrojo);
  auto& visor = estado.sesion_visor.valor;
  if (!visor) return tl::unexpected(std::string(kSinSesion));
  if (auto r = nucleo::enviar_a_sesion(*visor, std::move(mensaje)); !r) return tl::unexpected(frase_de_error(r.error()));
  return {};
}

}  // namespace

tl::expected<std::uint32_t, std::string> traer_archivo(Estado& estado, const std::string& ruta,
                                                       const std::filesystem::path& recibidos) {
  std::lock_guard l(estado.sesion_visor.cerrojo);
  auto& visor = estado.sesion_visor.valor;
  if (!visor) return tl::unexpected(std::string(kSinSesion));
  auto archivos = nucleo::exigir_archivos(*visor);
  if (!archivos) return tl::unexpected(frase_de_error(archivos.error()));
  EnvioVisor envio(*visor);
  auto id = nucleo::traer_archivo_visor(**archivos, envio, ruta, recibidos);
  if (!id) return tl::unexpected(frase_de_error(id.error()));
  return *id;
}

void cancelar_archivo(Estado& estado, std::uint32_t id) {
  std::lock_guard l(estado.sesion_visor.cerrojo);
  auto& visor = estado.sesion_visor.valor;
  if (!visor || !visor->archivos) return;
  EnvioVisor envio(*visor);
  nucleo::cancelar_archivo_visor(*visor->archivos, envio, id);
}

void abrir_carpeta_con_el_escritorio(const std::string& carpeta, AlAbrir al_abrir) {
  abrir_con_el_escritorio(carpeta, "la carpeta", std::move(al_abrir));
}

void mostrar_archivo(const std::optional<std::string>& ruta, const std::filesystem::path& recibidos, AlAbrir al_abrir,
                     const AbrirCarpeta& abrir) {
  if (auto carpeta = carpeta_a_mostrar(ruta, recibidos.string())) {
    abrir(*carpeta, std::move(al_abrir));
  } else {
    al_abrir({});
  }
}

ResultadoSesion pedir_carpeta(Estado& estado, const std::string& ruta) {
  std::lock_guard l(estado.sesion_visor.cerrojo);
  auto& visor = estado.sesion_visor.valor;
  if (!visor) return tl::unexpected(std::string(kSinSesion));
  if (auto r = nucleo::pedir_carpeta_visor(*visor, ruta); !r) return tl::unexpected(frase_de_error(r.error()));
  return {};
}

ResultadoSesion ctrl_alt_supr(Estado& estado) { return enviar(estado, nucleo::msg::CtrlAltSupr{}); }

void pedir_clave(Estado& estado) { (void)enviar(estado, nucleo::msg::PedirClave{}); }

ResultadoSesion mandar_entrada(Estado& estado, const EntradaPagina& evento) {
  nucleo::Mensaje m;
  if (auto* r = std::get_if<entrada::Raton>(&evento)) {
    m = nucleo::msg::Raton{r->x, r->y};
  } else if (auto* b = std::get_if<entrada::Boton>(&evento)) {
    // The browser's back and forward buttons: nothing to send.
    if (b->boton > 2) return {};
    m = nucleo::msg::Boton{static_cast<nucleo::BotonRaton>(b->boton), b->presionado};
  } else if (auto* w = std::get_if<entrada::Rueda>(&evento)) {
    m = nucleo::msg::Rueda{w->dx, w->dy};
  } else {
    const auto& t = std::get<entrada::Tecla>(evento);
    m = nucleo::msg::Tecla{t.codigo, t.presionado};
  }
  return enviar(estado, std::move(m));
}

void desconectar(Estado& estado) {
  std::unique_ptr<nucleo::Visor> visor;
  {
    std::lock_guard l(estado.sesion_visor.cerrojo);
    visor = std::move(estado.sesion_visor.valor);
  }
  // Bounded by the close's grace period; the loop then reports "Cerraste la sesión.".
  if (visor) nucleo::visor_cerrar(*visor);
}

tl::expected<std::size_t, std::string> mandar_rutas(Estado& estado, const std::vector<std::filesystem::path>& rutas) {
  for (const auto& ruta : rutas) {
    std::lock_guard l(estado.sesion_visor.cerrojo);
    auto& visor = estado.sesion_visor.valor;
    if (!visor) return tl::unexpected(std::string(kSinSesion));
    if (auto r = nucleo::mandar_archivo(*visor, ruta); !r) return tl::unexpected(frase_de_error(r.error()));
  }
  return rutas.size();
}

tl::expected<std::size_t, std::string> mandar_soltados(Estado& estado, const TiemposSoltados& tiempos) {
  const auto limite = std::chrono::steady_clock::now() + tiempos.plazo;
  for (;;) {
    std::optional<Soltado> tomado;
    {
      std::lock_guard l(estado.soltados.cerrojo);
      auto& cola = estado.soltados.valor;
      const auto ahora = std::chrono::steady_clock::now();
      while (!cola.empty()) {
        Soltado s = std::move(cola.front());
        cola.pop_front();
        if (ahora - s.momento < tiempos.vejez) {
          tomado = std::move(s);
          break;
        }
      }
    }
    if (tomado) return mandar_rutas(estado, tomado->rutas);
    if (std::chrono::steady_clock::now() >= limite) return 0;
    std::this_thread::sleep_for(tiempos.sondeo);
  }
}

std::vector<std::string> en_linea(const Estado& estado, const std::vector<std::string>& textos,
                                  const encuentro::TiemposEncuentro& tiempos, ConsultaEnLinea consulta) {
  auto servidor = servidor_configurado(estado);
  if (!servidor) return {};
  std::vector<std::uint64_t> ids;
  for (const auto& t : textos)
    if (auto id = encuentro::leer_id(t)) ids.push_back(*id);
  if (ids.empty()) return {};
  if (!consulta) {
    consulta = [tiempos](std::string s, std::string lista, encuentro::Enviador<encuentro::RespuestaConsulta> e) {
      encuentro::consultar_en_linea(s, lista, std::move(e), tiempos);
    };
  }
  auto r = encuentro::EntornoRed::obtener().esperar<encuentro::RespuestaConsulta>(
      [s = *servidor, lista = encuentro::lista_de_ids(ids), consulta](encuentro::Enviador<encuentro::RespuestaConsulta> e) {
        consulta(s, lista, std::move(e));
      });
  if (!r) throw encuentro::TareaSinRespuesta();
  std::vector<std::string> vistos;
  if (!*r) return vistos;
  for (auto id : **r) vistos.push_back(encuentro::formatear_id(id));
  return vistos;
}

}  // namespace app
