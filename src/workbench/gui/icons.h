// The toolbar images and the program's icon, drawn here rather than shipped as files.
#pragma once
#include <QIcon>
#include <QPixmap>

namespace concurro::gui {

// The eight toolbar images in button order: New, Open, Save, Print, Cut, Copy, Paste, Run.
inline constexpr int ToolbarImageCount = 8;
QIcon ToolbarIcon(int index);
QPixmap ToolbarPixmap(int index, int size);

QPixmap ProgramPixmap(int size);
QIcon ProgramIcon();

} // namespace concurro::gui
