#include <gtest/gtest.h>

#include <set>

#include "control/teclas.hpp"

using namespace nucleo;

namespace {

// Every physical key a viewer may name, in table order.
constexpr std::string_view NOMBRES[] = {
    "KeyA", "KeyB", "KeyC", "KeyD", "KeyE", "KeyF", "KeyG", "KeyH", "KeyI", "KeyJ", "KeyK", "KeyL", "KeyM", "KeyN",
    "KeyO", "KeyP", "KeyQ", "KeyR", "KeyS", "KeyT", "KeyU", "KeyV", "KeyW", "KeyX", "KeyY", "KeyZ", "Digit1",
    "Digit2", "Digit3", "Digit4", "Digit5", "Digit6", "Digit7", "Digit8", "Digit9", "Digit0", "Enter", "Escape",
    "Backspace", "Tab", "Space", "Minus", "Equal", "BracketLeft", "BracketRight", "Backslash", "Semicolon", "Quote",
    "Backquote", "Comma", "Period", "Slash", "IntlBackslash", "CapsLock", "F1", "F2", "F3", "F4", "F5", "F6", "F7",
    "F8", "F9", "F10", "F11", "F12", "PrintScreen", "ScrollLock", "Insert", "Home", "PageUp", "Delete", "End",
    "PageDown", "ArrowRight", "ArrowLeft", "ArrowDown", "ArrowUp", "NumLock", "NumpadDivide", "NumpadMultiply",
    "NumpadSubtract", "NumpadAdd", "NumpadEnter", "NumpadDecimal", "NumpadEqual", "Numpad0", "Numpad1", "Numpad2",
    "Numpad3", "Numpad4", "Numpad5", "Numpad6", "Numpad7", "Numpad8", "Numpad9", "ControlLeft", "ShiftLeft",
    "AltLeft", "MetaLeft", "ControlRight", "ShiftRight", "AltRight", "MetaRight", "ContextMenu"};

TEST(TablaTeclas, TieneCadaTeclaEnSuOrden) {
  ASSERT_EQ(std::size(NOMBRES), TablaTeclas.size());
  for (std::size_t i = 0; i < TablaTeclas.size(); ++i) EXPECT_EQ(TablaTeclas[i].nombre, NOMBRES[i]) << "fila " << i;
}

TEST(TablaTeclas, FilasDeReferencia) {
  struct Caso {
    std::string_view nombre;
    std::uint16_t mac, escaneo, evdev;
  };
  const Caso casos[] = {
      {"KeyA", 0x00, 0x1E, 30},        {"Digit1", 0x12, 0x02, 2},
      {"Enter", 0x24, 0x1C, 28},       {"IntlBackslash", 0x0A, 0x56, 86},
      {"F11", 0x67, 0x57, 87},         {"PrintScreen", 0xFFFF, 0xE037, 99},
      {"ScrollLock", 0xFFFF, 0x46, 70}, {"ArrowUp", 0x7E, 0xE048, 103},
      {"NumpadEnter", 0x4C, 0xE01C, 96}, {"NumpadEqual", 0x51, 0x59, 117},
      {"MetaLeft", 0x37, 0xE05B, 125}, {"ControlRight", 0x3E, 0xE01D, 97},
      {"ContextMenu", 0x6E, 0xE05D, 127},
  };
  for (const auto& c : casos) {
    const FilaTecla* f = buscar_tecla(c.nombre);
    ASSERT_NE(f, nullptr) << c.nombre;
    EXPECT_EQ(f->mac, c.mac) << c.nombre;
    EXPECT_EQ(f->escaneo, c.escaneo) << c.nombre;
    EXPECT_EQ(f->evdev, c.evdev) << c.nombre;
  }
}

// Each column numbers distinct physical keys: a repeated code is a typo
// that would make two keys one.
TEST(TablaTeclas, CadaCodigoNombraUnaSolaTecla) {
  std::set<std::uint16_t> mac, escaneo, evdev;
  std::set<std::string_view> sin_mac;
  for (const auto& f : TablaTeclas) {
    EXPECT_NE(f.evdev, SIN_CODIGO) << f.nombre;
    EXPECT_TRUE(evdev.insert(f.evdev).second) << f.nombre;
    EXPECT_TRUE(escaneo.insert(f.escaneo).second) << f.nombre;
    if (f.mac == SIN_CODIGO) sin_mac.insert(f.nombre);
    else EXPECT_TRUE(mac.insert(f.mac).second) << f.nombre;
  }
  EXPECT_EQ(sin_mac, (std::set<std::string_view>{"PrintScreen", "ScrollLock"}));
}

TEST(TablaTeclas, BuscaElNombreExacto) {
  EXPECT_EQ(codigo_x(*buscar_tecla("KeyA")), 38);
  EXPECT_EQ(codigo_x(*buscar_tecla("ContextMenu")), 135);
  for (std::string_view nombre : {"Fn", "keya", "KeyA ", ""}) {
    EXPECT_EQ(buscar_tecla(nombre), nullptr) << nombre;
  }
  EXPECT_EQ(buscar_tecla(std::string_view("KeyA\0", 5)), nullptr);
}

TEST(TablaTeclas, CambioDeMetaYControl) {
  const std::pair<std::string_view, std::string_view> casos[] = {
      {"MetaLeft", "ControlLeft"}, {"ControlLeft", "MetaLeft"}, {"MetaRight", "ControlRight"},
      {"ControlRight", "MetaRight"}, {"AltLeft", "AltLeft"},     {"ShiftRight", "ShiftRight"},
      {"Fn", "Fn"},
  };
  for (auto [antes, despues] : casos) EXPECT_EQ(cambiar_meta_control(antes), despues) << antes;
}

}  // namespace
