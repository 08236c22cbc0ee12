#pragma once
// Readable gtest output for file-transfer values.
#include <ostream>

#include "archivos/evento.hpp"
#include "protocolo/mensaje.hpp"

namespace nucleo {

inline std::ostream& operator<<(std::ostream& o, const EstadoArchivo& e) {
  if (auto* a = std::get_if<archivo::Avance>(&e)) return o << "Avance{" << a->hecho << ", " << a->total << "}";
  if (auto* l = std::get_if<archivo::Listo>(&e)) return o << "Listo{" << (l->ruta ? l->ruta->string() : "none") << "}";
  return o << "Fallo{" << std::get<archivo::Fallo>(e).texto << "}";
}
inline void PrintTo(const EventoArchivo& e, std::ostream* o) {
  *o << "{" << e.id << ", \"" << e.nombre << "\", " << (e.haciaAlla ? "allá" : "acá") << ", " << e.estado << "}";
}
inline void PrintTo(const Entrada& e, std::ostream* o) {
  *o << "{" << e.nombre << (e.carpeta ? "/" : "") << ", " << e.tamano << "}";
}

namespace msg {
inline void PrintTo(const ArchivoFin& m, std::ostream* o) { *o << "ArchivoFin{" << m.id << ", \"" << m.error << "\"}"; }
inline void PrintTo(const Archivo& m, std::ostream* o) {
  *o << "Archivo{" << m.id << ", \"" << m.nombre << "\", " << m.tamano << "}";
}
}  // namespace msg

}  // namespace nucleo
