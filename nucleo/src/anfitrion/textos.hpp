#pragma once
// Every sentence the host core sends a viewer or reports to the shell, in one
// place so the texts can be checked together (with the refusals the viewer
// knows too).
#include "protocolo/rechazos.hpp"

namespace nucleo {

inline constexpr const char* FRASE_OCUPADO = "Ese equipo ya está en otra sesión.";
inline constexpr const char* FRASE_SIN_DESATENDIDO = "Ese equipo no tiene el acceso desatendido activado.";
inline constexpr const char* FRASE_BLOQUEADO =
    "Hubo varios intentos con una clave equivocada: prueba de nuevo en unos minutos.";
inline constexpr const char* FRASE_BOLETO_INVALIDO = "Ese permiso para entrar ya no sirve: vuelve a conectarte.";

// End of a session: the host stopped it, the viewer closed it, the link broke.
inline constexpr const char* FIN_DETENIDO = "Dejaste de compartir la pantalla.";
inline constexpr const char* FIN_OTRO_CERRO = "El otro equipo cerró la sesión.";
inline constexpr const char* FIN_SE_CORTO = "Se cortó la conexión.";

// Labels of the Conectado event.
inline constexpr const char* SUFIJO_SIN_CODIGO = ", sin código";
inline constexpr const char* UNION_DESDE = " (desde ";

}  // namespace nucleo
