#include "archivos/envio.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "archivos/textos.hpp"
#include "sistema/hilos.hpp"

namespace nucleo {

std::error_code lanzar_hilo_archivo(std::function<void()> cuerpo) {
  try {
    std::thread hilo([cuerpo = std::move(cuerpo)] {
      nombrar_hilo("vurno-archivo");
      cuerpo();
    });
    hilo.detach();
    return {};
  } catch (const std::system_error& error) {
    return error.code();
  }
}

LanzarHilo HilosArchivo::lanzador() {
  return [e = e_](std::function<void()> cuerpo) -> std::error_code {
    std::lock_guard candado(e->m);
    std::erase_if(e->hilos, [](Hilo& h) {
      if (!h.acabado->load()) return false;
      h.hilo.join();
      return true;
    });
    if (e->hilos.size() >= e->maximo) return std::make_error_code(std::errc::resource_unavailable_try_again);
    auto acabado = std::make_shared<std::atomic<bool>>(false);
    try {
      std::thread hilo([cuerpo = std::move(cuerpo), acabado] {
        nombrar_hilo("vurno-archivo");
        cuerpo();
        acabado->store(true);
      });
      e->hilos.push_back({std::move(hilo), std::move(acabado)});
    } catch (const std::system_error& error) {
      return error.code();
    }
    return {};
  };
}

void HilosArchivo::unir() {
  std::vector<Hilo> hilos;
  {
    std::lock_guard candado(e_->m);
    hilos.swap(e_->hilos);
  }
  for (auto& h : hilos) h.hilo.join();
}

tl::expected<ArchivoAbierto, ErrorApertura> abrir_para_mandar(const std::filesystem::path& ruta) {
  int fd = ::open(ruta.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return tl::unexpected(apertura::Sistema{errno});
  Descriptor archivo(fd);
  struct stat datos;
  if (::fstat(fd, &datos) != 0) return tl::unexpected(apertura::Sistema{errno});
  if (S_ISDIR(datos.st_mode)) return tl::unexpected(apertura::Carpeta{});
  if (!S_ISREG(datos.st_mode)) return tl::unexpected(apertura::NoNormal{});
  int banderas = ::fcntl(fd, F_GETFL);
  if (banderas < 0 || ::fcntl(fd, F_SETFL, banderas & ~O_NONBLOCK) != 0) return tl::unexpected(apertura::Sistema{errno});
  return ArchivoAbierto{std::move(archivo), static_cast<std::uint64_t>(datos.st_size)};
}

std::optional<std::string> mandar_trozos(TrabajoEnvio& trabajo, EnvioMensajes& envio, const TiemposArchivos& tiempos,
                                         const std::function<void(std::uint64_t)>& al_avanzar, const RelojArchivos& reloj) {
  auto ahora = [&] { return reloj ? reloj() : std::chrono::steady_clock::now(); };
  const std::uint32_t id = trabajo.registro.id;
  const std::uint64_t tamano = trabajo.abierto.tamano;
  Creditos& creditos = *trabajo.registro.creditos;
  const std::atomic<bool>& cancelado = *trabajo.registro.cancelado;
  std::vector<std::uint8_t> lectura(TAMANO_TROZO);
  std::size_t en_vuelo = 0;
  std::uint64_t enviado = 0;
  auto ultimo_avance = ahora();

  while (true) {
    if (cancelado) return std::string(textos::SE_CANCELO);
    en_vuelo -= std::min(en_vuelo, creditos.tomar_todos());
    if (en_vuelo < VENTANA_TROZOS) {
      ssize_t n;
      do n = ::read(trabajo.abierto.archivo.fd(), lectura.data(), lectura.size());
      while (n < 0 && errno == EINTR);
      if (n < 0) return textos::rellenar(textos::NO_SE_PUDO_LEER, {textos::de_errno(errno)});
      if (n == 0) {
        if (enviado != tamano) return std::string(textos::CAMBIO_MIENTRAS);
        for (; en_vuelo > 0; --en_vuelo)
          if (creditos.esperar(tiempos.espera_credito) != Creditos::Espera::Credito)
            return std::string(textos::DEJO_DE_RESPONDER);
        if (al_avanzar) al_avanzar(tamano);
        if (!envio.enviar(msg::ArchivoFin{id, {}})) return std::string(textos::SE_CORTO_LA_SESION);
        return std::nullopt;
      }
      Bytes datos(lectura.begin(), lectura.begin() + n);
      if (!envio.enviar(msg::Trozo{id, std::move(datos)})) return std::string(textos::SE_CORTO_LA_SESION);
      enviado += static_cast<std::uint64_t>(n);
      if (al_avanzar) {
        auto momento = ahora();
        if (momento - ultimo_avance > tiempos.intervalo_avance) {
          al_avanzar(enviado);
          ultimo_avance = momento;
        }
      }
      if (cancelado) return std::string(textos::SE_CANCELO);
      ++en_vuelo;
      continue;
    }
    switch (creditos.esperar(tiempos.espera_credito)) {
      case Creditos::Espera::Credito:
        --en_vuelo;
        if (cancelado) return std::string(textos::SE_CANCELO);
        break;
      case Creditos::Espera::Agotada: return std::string(textos::DEJO_DE_RESPONDER);
      case Creditos::Espera::Cerrada: return std::string(textos::SE_CORTO_LA_SESION);
    }
  }
}

}  // namespace nucleo
