#include "contexto/contexto.hpp"

#include <algorithm>

#include "contexto/pagina.hpp"
#include "contexto/version.hpp"

namespace app {

DatosProducto datos_producto() {
  return {
      .nombre = "Brelm Vurno",
      .version = VERSION_VURNO,
      .identificador = "com.brelmit.vurno",
      .descripcion = "Escritorio remoto de Brelm IT",
      .autores = "Brelm IT",
      .paquete = "brelm-vurno",
  };
}

ConfigVentana config_ventana() {
  ConfigVentana v;
  v.etiqueta = "main";
  v.pagina = "index.html";
  v.titulo = datos_producto().nombre;
  v.ancho = 1000;
  v.alto = 700;
  v.ancho_minimo = 760;
  v.alto_minimo = 560;
  v.maximizada = true;
  v.creada_al_inicio = false;
  v.soltar_archivos = true;
  v.fondo = {0x0b, 0x16, 0x18, 0xff};
  return v;
}

PermisosPagina permisos_pagina() {
  // Read-only queries plus the three window operations the page uses;
  // nothing that closes the window or touches files.
  return {
      .ventana = "main",
      .operaciones = {"version", "nombre", "esPantallaCompleta", "minimizar", "ponerPantallaCompleta",
                      "empezarArrastre"},
  };
}

bool PermisosPagina::permite(std::string_view etiqueta, std::string_view operacion) const {
  return etiqueta == ventana && std::find(operaciones.begin(), operaciones.end(), operacion) != operaciones.end();
}

tl::expected<Contexto, std::string> crear_contexto() {
  Contexto c;
  c.producto = datos_producto();
  c.ventanas.push_back(config_ventana());
  // connect-src names only the shell's channel endpoint: nothing else, not
  // even our own files, can be fetched by the page's script.
  c.politica =
      "default-src 'self'; connect-src " + std::string(ORIGEN) + std::string(RUTA_CANALES) +
      "; img-src 'self' blob: data:; style-src 'self' 'unsafe-inline'; font-src 'self' data:";
  c.permisos = permisos_pagina();
  c.recursos = std::make_shared<const MapaRecursos>();
  auto svg = c.recursos->buscar("/favicon.svg");
  if (!svg) return tl::unexpected(std::string("falta favicon.svg entre los archivos de la página"));
  c.iconos = {std::move(*svg), {32, 128, 256}};
  c.huella_guion = {HUELLA_GUION};
  c.huellas_en_linea["/index.html"] = {};
  return c;
}

std::string politica_de(const Contexto& contexto, std::string_view ruta) {
  std::string p = contexto.politica;
  auto en_linea = contexto.huellas_en_linea.find(std::string(ruta));
  if (en_linea == contexto.huellas_en_linea.end()) return p;
  // Only the hash: the engine holds the external bundle to it through the
  // script element's integrity attribute, which the build writes, so no
  // other script of ours or anyone's runs.
  p += "; script-src";
  for (const auto& h : contexto.huella_guion) p += " " + h;
  for (const auto& h : en_linea->second) p += " " + h;
  return p;
}

}  // namespace app
