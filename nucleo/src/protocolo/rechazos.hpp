#pragma once
// Refusals both peers know by their text: the host sends them in `Rechazo`,
// and the viewer shows them as they are.
namespace nucleo {

// The viewer proved a different secret, by admission mode.
inline constexpr const char* FRASE_CODIGO_EQUIVOCADO = "El código no es el que muestra ese equipo.";
inline constexpr const char* FRASE_CLAVE_EQUIVOCADA = "La clave no es la de ese equipo.";
inline constexpr const char* FRASE_BOLETO_AJENO = "Ese permiso para entrar no es de este equipo: vuelve a conectarte.";

}  // namespace nucleo
