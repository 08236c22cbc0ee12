#pragma once
// The fixed configuration the window needs before it runs: product data,
// the window record, the page's content-security policy, what the page may
// call of the shell, the icon and the embedded files.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "contexto/recursos.hpp"

namespace app {

struct DatosProducto {
  std::string nombre;         // "Brelm Vurno"
  std::string version;        // the build's version
  std::string identificador;  // "com.brelmit.vurno"
  std::string descripcion;
  std::string autores;
  std::string paquete;
};

struct ColorRgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 0xff;
};

struct ConfigVentana {
  std::string etiqueta;
  std::string pagina;
  std::string titulo;
  int ancho = 0, alto = 0;
  int ancho_minimo = 0, alto_minimo = 0;
  bool maximizada = false;
  bool creada_al_inicio = false;
  bool redimensionable = true, maximizable = true, minimizable = true, cerrable = true;
  bool enfocada = true, enfocable = true, visible = true, decoraciones = true, sombra = true;
  bool soltar_archivos = true;
  bool centrada = false, pantalla_completa = false, transparente = false;
  bool siempre_encima = false, siempre_debajo = false, sin_barra_tareas = false;
  bool proteger_contenido = false, navegacion_privada = false;
  ColorRgba fondo;
};

// What the page may ask of the shell besides the program's own commands:
// only from the window `ventana` and only from our own pages.
struct PermisosPagina {
  std::string ventana;
  std::vector<std::string> operaciones;

  bool permite(std::string_view etiqueta, std::string_view operacion) const;
};

// The window icon's design in one SVG text (the page's favicon.svg).
struct Iconos {
  std::vector<std::uint8_t> svg;
  std::vector<int> tamanos;  // rendered sizes in pixels
};

struct Contexto {
  DatosProducto producto;
  std::vector<ConfigVentana> ventanas;
  std::string politica;  // without script-src
  PermisosPagina permisos;
  Iconos iconos;
  // Hash sources that hold for every page (the script bundle's).
  std::vector<std::string> huella_guion;
  // Per page, the hashes of its inline scripts (none).
  std::map<std::string, std::vector<std::string>> huellas_en_linea;
  std::shared_ptr<const MapaRecursos> recursos;
};

inline constexpr std::string_view ESQUEMA = "vurno";
inline constexpr std::string_view ORIGEN = "vurno://app";
// Where the page fetches a binary channel's messages: "/canal/<n>".
inline constexpr std::string_view RUTA_CANALES = "/canal/";

DatosProducto datos_producto();
ConfigVentana config_ventana();
PermisosPagina permisos_pagina();
tl::expected<Contexto, std::string> crear_contexto();

// The policy a served page carries: the context's directives, with the
// script hashes in script-src on the page that loads the bundle.
std::string politica_de(const Contexto& contexto, std::string_view ruta);

}  // namespace app
