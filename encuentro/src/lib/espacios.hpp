#pragma once
// The device ID, the server text and the account fields trim white space as
// the viewer's address does.
#include "protocolo/espacios.hpp"

namespace encuentro {

using nucleo::quitar_espacios;
using nucleo::recortar_espacios;

}  // namespace encuentro
