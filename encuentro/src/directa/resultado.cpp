#include "directa/resultado.hpp"

namespace encuentro::directa {

std::string_view nombre_resultado(ResultadoDirecta r) {
  switch (r) {
    case ResultadoDirecta::Entregado: return "Entregado";
    case ResultadoDirecta::SinOpciones: return "SinOpciones";
    case ResultadoDirecta::NoPermitido: return "NoPermitido";
    case ResultadoDirecta::FalloPreparacion: return "FalloPreparacion";
    case ResultadoDirecta::SinTextoPar: return "SinTextoPar";
    case ResultadoDirecta::TextoIlegible: return "TextoIlegible";
    case ResultadoDirecta::SinDireccionesPar: return "SinDireccionesPar";
    case ResultadoDirecta::FalloDuplicar: return "FalloDuplicar";
    case ResultadoDirecta::FalloEndpoint: return "FalloEndpoint";
    case ResultadoDirecta::SinCertificado: return "SinCertificado";
    case ResultadoDirecta::FalloCliente: return "FalloCliente";
    case ResultadoDirecta::SinConexion: return "SinConexion";
    case ResultadoDirecta::FalloLlave: return "FalloLlave";
    case ResultadoDirecta::PuenteAusente: return "PuenteAusente";
    case ResultadoDirecta::Detenida: return "Detenida";
  }
  return "?";
}

}  // namespace encuentro::directa
