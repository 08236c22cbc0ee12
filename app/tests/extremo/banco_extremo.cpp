// The network of the end-to-end suite, held for as long as its standard
// input stays open: one namespace per machine ("anfitrion", "visor") on a
// bridge with no way out, and on the bridge the rendezvous test server and
// a STUN server. Prints one JSON line: the namespaces, the addresses and
// the servers, or {"falta": <why>} when namespaces cannot be made here.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "apoyo/espacios_red.hpp"
#include "apoyo/servidor_encuentro.hpp"

int main() {
  prueba::EspaciosRed red;
  if (auto falta = red.crear_lan({"anfitrion", "visor"})) {
    std::cout << nlohmann::json{{"falta", *falta}}.dump() << std::endl;
    return 0;
  }
  // Made from a thread inside the bridge's namespace, so its sockets live there.
  std::optional<prueba::ServidorEncuentro> encuentro;
  std::string fallo;
  std::thread([&] {
    if (!prueba::entrar_en(red.ns("red"))) {
      fallo = "cannot enter " + red.ns("red");
      return;
    }
    prueba::OpcionesServidor opciones;
    opciones.direccion = prueba::IP_LAN;
    encuentro.emplace(opciones);
  }).join();
  if (!encuentro) {
    std::cout << nlohmann::json{{"falta", fallo}}.dump() << std::endl;
    return 0;
  }
  std::cout << nlohmann::json{{"anfitrion", red.ns("anfitrion")},
                              {"visor", red.ns("visor")},
                              {"ip_anfitrion", "10.77.0.2"},
                              {"ip_visor", "10.77.0.3"},
                              {"encuentro", encuentro->servidor()},
                              {"stun", std::string(prueba::IP_LAN) + ":3478"}}
                   .dump()
            << std::endl;
  std::string linea;
  while (std::getline(std::cin, linea)) {
  }
  return 0;
}
