#include "main/comandos_prueba.hpp"

#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "comandos/despachar.hpp"

namespace app {

namespace {

std::uint32_t fnv1a(const nucleo::Bytes& b) {
  std::uint32_t h = 2166136261u;
  for (auto c : b) h = (h ^ c) * 16777619u;
  return h;
}

// Message i of a binary test: its length from the call, its bytes a pattern
// that starts with a kind byte the frame bound keeps (4 + i), except the
// 256-byte message that holds every byte value once.
nucleo::Bytes patron(std::size_t i, std::size_t largo) {
  nucleo::Bytes b(largo);
  if (largo == 256) {
    for (std::size_t j = 0; j < 256; ++j) b[j] = static_cast<std::uint8_t>(255 - j);
    return b;
  }
  for (std::size_t j = 0; j < largo; ++j) b[j] = static_cast<std::uint8_t>((i * 7 + j * 31 + (j >> 8)) & 0xff);
  if (largo > 0) b[0] = static_cast<std::uint8_t>(4 + i);
  return b;
}


}  // namespace

std::optional<std::string> ca_de_prueba(const std::vector<std::string>& argumentos) {
  constexpr std::string_view PREFIJO = "--ca-de-prueba=";
  for (const auto& a : argumentos) {
    if (!a.starts_with(PREFIJO)) continue;
    std::ifstream f(a.substr(PREFIJO.size()), std::ios::binary);
    std::ostringstream pem;
    pem << f.rdbuf();
    if (!f || pem.str().empty()) return std::nullopt;
    return pem.str();
  }
  return std::nullopt;
}

bool despachar_prueba(Ambiente& ambiente, Ventana& ventana, Llamada& llamada) {
  const auto& n = llamada.nombre;
  auto& a = llamada.argumentos;
  if (n == "prueba_eco") {
    llamada.respuesta.responder(a.value("valor", Json()));
  } else if (n == "prueba_error") {
    llamada.respuesta.fallar(a.value("valor", Json()));
  } else if (n == "prueba_sin_respuesta") {
    llamada.respuesta = Respuesta();
  } else if (n == "prueba_doble") {
    llamada.respuesta.responder(1);
    llamada.respuesta.responder(2);
    llamada.respuesta.fallar("segunda");
  } else if (n == "prueba_tarea") {
    lanzar_tarea(ambiente, std::move(llamada), [](Ambiente& ap, Llamada& l) {
      l.respuesta.responder({{"valor", l.argumentos.value("valor", Json())}, {"enElPool", ap.tareas.en_el_pool()}});
    });
  } else if (n == "prueba_evento") {
    std::string nombre = a.value("nombre", std::string());
    std::string carga = a.value("carga", Json()).dump();
    std::thread([&ambiente, nombre, carga] { ambiente.aplicacion.emisor->emitir(nombre, carga); }).join();
    llamada.respuesta.responder(nullptr);
  } else if (n == "prueba_canal") {
    auto canal = ambiente.puerta.canal(a.value("canal", Json()), TipoCanal::Json);
    if (!canal) {
      llamada.respuesta.fallar("no es un canal");
      return true;
    }
    Json enviados = Json::array();
    for (const auto& m : a.value("mensajes", Json::array())) enviados.push_back(canal->enviar(m.dump()));
    llamada.respuesta.responder(enviados);
  } else if (n == "prueba_hilos") {
    auto canal = ambiente.puerta.canal(a.value("canal", Json()), TipoCanal::Json);
    if (!canal) {
      llamada.respuesta.fallar("no es un canal");
      return true;
    }
    int cuantos = a.value("cuantos", 100);
    auto orden = std::make_shared<std::vector<Json>>();
    auto m = std::make_shared<std::mutex>();
    std::vector<std::thread> hilos;
    for (int t = 0; t < 3; ++t) {
      hilos.emplace_back([=] {
        for (int k = 0; k < cuantos; ++k) {
          Json j = {{"hilo", t}, {"k", k}};
          std::lock_guard l(*m);
          canal->enviar(j.dump());
          orden->push_back(j);
        }
      });
    }
    for (auto& h : hilos) h.join();
    llamada.respuesta.responder(*orden);
  } else if (n == "prueba_binario") {
    auto canal = ambiente.puerta.canal(a.value("canal", Json()), TipoCanal::Binario);
    if (!canal) {
      llamada.respuesta.fallar("no es un canal");
      return true;
    }
    Json huellas = Json::array();
    std::size_t i = 0;
    auto tipo = a.find("tipo");
    for (const auto& t : a.value("largos", Json::array())) {
      auto b = patron(i++, t.get<std::size_t>());
      if (tipo != a.end() && !b.empty()) b[0] = tipo->get<std::uint8_t>();
      huellas.push_back({{"largo", b.size()}, {"huella", fnv1a(b)}});
      canal->enviar_bytes(std::move(b));
    }
    llamada.respuesta.responder(huellas);
  } else if (n == "prueba_restaurar") {
    gtk_window_unmaximize(ventana.ventana());
    llamada.respuesta.responder(nullptr);
  } else if (n == "prueba_soltados") {
    Json lista = Json::array();
    for (const auto& s : ambiente.estado.soltados.copia()) {
      Json rutas = Json::array();
      for (const auto& r : s.rutas) rutas.push_back(r.string());
      lista.push_back(rutas);
    }
    llamada.respuesta.responder(lista);
  } else {
    return false;
  }
  return true;
}

}  // namespace app
