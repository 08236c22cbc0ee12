#pragma once
// Structural debug text of messages, for protocol error texts and logs.
#include <string>
#include <string_view>
#include <vector>

#include "protocolo/mensaje.hpp"

namespace nucleo {

std::string depurar_mensaje(const Mensaje& mensaje);
std::string depurar_boton(BotonRaton boton);
std::string depurar_motivo(MotivoBloqueo motivo);
std::string depurar_entradas(const std::vector<Entrada>& entradas);
std::string texto_citado(std::string_view texto);

// For texts that reach the user: every byte or text payload is cut to its
// first 64 bytes, then "…", so a hostile peer cannot fill a sentence.
std::string depurar_mensaje_corto(const Mensaje& mensaje);

}  // namespace nucleo
