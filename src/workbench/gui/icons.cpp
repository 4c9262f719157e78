// Every image is drawn on a 32 x 32 grid and scaled to the size asked for.
#include "workbench/gui/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>

namespace concurro::gui {

namespace {

// The outline colour shared by most of the images.
const QColor Ink(50, 50, 60);

// A sheet with its top right corner folded: the outline leaves out a square of side fold (7 grid
// units), and the corner triangle is filled darker on top of it.
void Page(QPainter &p, QRectF r) {
  const qreal fold = 7;
  p.setPen(QPen(Ink, 1.6));
  p.setBrush(Qt::white);
  p.drawPolygon(QPolygonF({{r.left(), r.top()},
                           {r.right() - fold, r.top()},
                           {r.right(), r.top() + fold},
                           {r.right(), r.bottom()},
                           {r.left(), r.bottom()}}));
  QPainterPath corner;
  corner.moveTo(r.right() - fold, r.top());
  corner.lineTo(r.right() - fold, r.top() + fold);
  corner.lineTo(r.right(), r.top() + fold);
  p.setBrush(QColor(215, 215, 225));
  p.drawPath(corner);
}

void TextLines(QPainter &p, qreal left, qreal top, qreal width, int count) {
  p.setPen(QPen(QColor(120, 130, 160), 1.6));
  for (int i = 0; i < count; ++i)
    p.drawLine(QPointF(left, top + i * 4), QPointF(left + width - (i % 2) * 4, top + i * 4));
}

// A page with a star over its top right corner.
void DrawNew(QPainter &p) {
  Page(p, QRectF(7, 3, 18, 26));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(250, 200, 40));
  QPainterPath star;
  const QPointF c(23, 9);
  // Ten points alternate between an outer radius of 6.5 and an inner one of 2.5, 36 degrees apart
  // (pi/5 per step), giving five tips. Angle 0 lies straight up because y subtracts the cosine.
  for (int i = 0; i < 10; ++i) {
    const qreal radius = i % 2 ? 2.5 : 6.5;
    const qreal angle = i * 3.14159265 / 5;
    const QPointF point(c.x() + radius * std::sin(angle), c.y() - radius * std::cos(angle));
    // The first point starts the path; each later one adds an edge to it.
    i == 0 ? star.moveTo(point) : star.lineTo(point);
  }
  star.closeSubpath();
  p.drawPath(star);
}

// A folder: the back with its tab, then a lighter front flap leaning over it.
void DrawOpen(QPainter &p) {
  p.setPen(QPen(Ink, 1.6));
  p.setBrush(QColor(225, 175, 60));
  p.drawPolygon(QPolygonF({{3, 8}, {11, 8}, {13, 11}, {26, 11}, {26, 27}, {3, 27}}));
  p.setBrush(QColor(250, 210, 100));
  p.drawPolygon(QPolygonF({{3, 27}, {8, 15}, {30, 15}, {26, 27}}));
}

// A disk: body with a cut corner, a white label at the bottom with two text lines and a shutter at
// the top.
void DrawSave(QPainter &p) {
  p.setPen(QPen(Ink, 1.6));
  p.setBrush(QColor(60, 100, 190));
  p.drawPolygon(QPolygonF({{4, 4}, {24, 4}, {28, 8}, {28, 28}, {4, 28}}));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(8, 17, 16, 11));
  p.setBrush(QColor(200, 205, 215));
  p.drawRect(QRectF(9, 4, 13, 8));
  p.setBrush(Ink);
  p.drawRect(QRectF(17, 5.5, 3, 5));
  TextLines(p, 10, 21, 12, 2);
}

// A sheet coming out of a printer body, the paper in front with text lines, and a light on the
// right.
void DrawPrint(QPainter &p) {
  Page(p, QRectF(9, 3, 14, 12));
  p.setPen(QPen(Ink, 1.6));
  p.setBrush(QColor(170, 175, 185));
  p.drawRoundedRect(QRectF(3, 13, 26, 11), 2, 2);
  p.setBrush(Qt::white);
  p.drawRect(QRectF(9, 20, 14, 9));
  TextLines(p, 11, 23, 10, 2);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(80, 200, 80));
  p.drawEllipse(QPointF(25, 16.5), 1.5, 1.5);
}

// Scissors: two crossed blades with round caps, then two unfilled rings as handles.
void DrawCut(QPainter &p) {
  p.setPen(QPen(QColor(110, 115, 125), 2.2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(10, 3), QPointF(19, 20));
  p.drawLine(QPointF(22, 3), QPointF(13, 20));
  p.setPen(QPen(QColor(200, 40, 40), 2.2));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(10, 24), 4.5, 4.5);
  p.drawEllipse(QPointF(22, 24), 4.5, 4.5);
}

// Two overlapping pages; the second is painted later and covers part of the first.
void DrawCopy(QPainter &p) {
  Page(p, QRectF(4, 3, 15, 20));
  TextLines(p, 7, 10, 8, 3);
  Page(p, QRectF(13, 9, 15, 20));
  TextLines(p, 16, 16, 8, 3);
}

// A clipboard with its clip and a page with text lines over it.
void DrawPaste(QPainter &p) {
  p.setPen(QPen(Ink, 1.6));
  p.setBrush(QColor(170, 120, 70));
  p.drawRoundedRect(QRectF(4, 5, 20, 24), 2, 2);
  p.setBrush(QColor(200, 200, 210));
  p.drawRoundedRect(QRectF(9, 2, 10, 6), 1.5, 1.5);
  Page(p, QRectF(13, 11, 15, 19));
  TextLines(p, 16, 18, 8, 3);
}

// A triangle pointing right, rounded at its corners by the pen's joins.
void DrawRun(QPainter &p) {
  p.setPen(QPen(QColor(20, 110, 30), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(QColor(60, 180, 70));
  p.drawPolygon(QPolygonF({{8, 4}, {27, 16}, {8, 28}}));
}

// The program's own image, drawn only through ProgramPixmap and not among the toolbar images.
void DrawProgram(QPainter &p) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(30, 55, 120));
  p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
  // Three parallel strands for the processes, drawn through a "C".
  const QColor strands[] = {QColor(250, 170, 40), QColor(90, 200, 120), QColor(110, 170, 250)};
  for (int i = 0; i < 3; ++i) {
    p.setPen(QPen(strands[i], 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(14, 10 + i * 6), QPointF(27, 10 + i * 6));
  }
  p.setPen(QPen(Qt::white, 3.6, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  // Qt measures arc angles in sixteenths of a degree: the arc starts at 50 degrees and runs 260
  // degrees, leaving a gap on the right that makes the "C" the strands pass through.
  p.drawArc(QRectF(5, 6, 18, 20), 50 * 16, 260 * 16);
}

using TDrawer = void (*)(QPainter &);
// The order must match the header's button order and the button array in TForm1::BuildActions,
// which gives the i-th tool button the i-th image.
constexpr TDrawer Drawers[ToolbarImageCount] = {DrawNew, DrawOpen, DrawSave,  DrawPrint,
                                                DrawCut, DrawCopy, DrawPaste, DrawRun};

// The transparent fill lets the toolbar show through where nothing is painted; scaling by size /
// 32 draws the 32-unit grid at any size, e.g. 0.5 for 16 pixels.
QPixmap Draw(TDrawer drawer, int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size / 32.0, size / 32.0);
  drawer(painter);
  return pixmap;
}

} // namespace

// An index outside 0 to 7 or a size of 0 or less gives a null pixmap instead of drawing.
QPixmap ToolbarPixmap(int index, int size) {
  if (index < 0 || index >= ToolbarImageCount || size <= 0) return {};
  return Draw(Drawers[index], size);
}

// Holds the image at 16, 24 and 32 pixels, so Qt takes the nearest one for each size asked for
// instead of scaling a single one.
QIcon ToolbarIcon(int index) {
  QIcon icon;
  for (int size : {16, 24, 32})
    icon.addPixmap(ToolbarPixmap(index, size));
  return icon;
}

QPixmap ProgramPixmap(int size) {
  return size > 0 ? Draw(DrawProgram, size) : QPixmap();
}

// Sizes for the title bar, task bar and window switcher.
QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 32, 48, 64})
    icon.addPixmap(ProgramPixmap(size));
  return icon;
}

} // namespace concurro::gui
