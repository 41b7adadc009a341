#pragma once
// The forms name Windows faces (Segoe UI, MS Shell Dlg 2, Lucida Grande, Arial). Where a face is
// missing, the default fallback is much wider than they are and cuts texts in their fixed-size
// labels; a face with Arial's metrics keeps them inside.
namespace platform {

// Registers the metric-compatible substitutes and makes the Windows dialog face, 8 pt, the default
// font (the forms' fixed geometry was laid out for it); call after QGuiApplication exists.
void useWindowsFonts();

}  // namespace platform
