// The pictures of a recorded run, drawn on canvases: the timeline (a lane per processor, or per
// process, with the intervals of the process states, the messages as arrows, a time axis, zoom
// and pan, hover and click) and the percent utilization of each processor. The run comes from
// the core as the timeline's compact JSON (see run_timeline.h): intervals are
// [start, end, process, processor, state, line, procedure], messages
// [id, channel, sender, receiver, fromProcessor, toProcessor, receiverProcessor, send, arrival,
// receive].

// Process states, by the machine's numbers.
export const Running = 1;
const Blocked = 2;
export const Spinning = 5;
const StateNames = ['ready', 'running', 'blocked', 'delayed', 'ended', 'spinning'];
const StateColours = ['#e6b428', '#2ea043', '#d64541', '#4682dc', '#808080', '#a05ac8'];
export const stateName = (state) => StateNames[state] ?? 'unknown';

const LabelWidth = 96;
const AxisHeight = 26;
const LaneHeight = 24;
const LaneGap = 4;
// The most intervals the last drawing lists (for the page's tests and tools).
const DrawnListLimit = 20000;

// A step of 1, 2 or 5 times a power of ten giving ticks at least `pixels` apart.
function tickStep(span, width, pixels) {
  const raw = (span * pixels) / Math.max(width, 1);
  const power = 10 ** Math.floor(Math.log10(Math.max(raw, 1e-9)));
  for (const m of [1, 2, 5, 10]) if (m * power >= raw) return m * power;
  return 10 * power;
}

const timeText = (t) => (Number.isInteger(t) ? String(t) : t.toFixed(1));

// A canvas that follows the size of its box, drawn at the screen's pixel density.
function fitCanvas(canvas) {
  const ratio = globalThis.devicePixelRatio || 1;
  const width = Math.max(canvas.clientWidth, 10);
  const height = Math.max(canvas.clientHeight, 10);
  if (canvas.width !== Math.round(width * ratio) || canvas.height !== Math.round(height * ratio)) {
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
  }
  const g = canvas.getContext('2d');
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  return { g, width, height };
}

export class TimelineView {
  // onLine(line): an interval was clicked; onHover(text): what lies under the pointer.
  constructor(canvas, { onLine = () => {}, onHover = () => {} } = {}) {
    this.canvas = canvas;
    this.onLine = onLine;
    this.onHover = onHover;
    this.run = null;
    this.byProcess = false;
    this.viewStart = 0;
    this.viewSpan = 100;
    this.cursorX = -1;
    this.drag = null;
    this.drawn = { lanes: [], intervals: [], intervalCount: 0, arrows: 0 };
    canvas.tabIndex = 0;
    canvas.timelineView = this; // what the page's tests read
    canvas.addEventListener('wheel', (e) => this.wheel(e), { passive: false });
    canvas.addEventListener('mousedown', (e) => this.press(e));
    canvas.addEventListener('mousemove', (e) => this.move(e));
    canvas.addEventListener('mouseleave', () => ((this.cursorX = -1), this.paint()));
    window.addEventListener('mouseup', () => (this.drag = null));
    canvas.addEventListener('keydown', (e) => this.key(e));
    new ResizeObserver(() => this.paint()).observe(canvas);
  }

  // A new picture of the run. A view that showed the whole run so far shows the whole run
  // again; one zoomed into a part of the run keeps its span while the run goes on.
  setRun(run) {
    this.fitHeight(run);
    const old = this.run;
    const wholeShown = !old || (this.viewStart <= old.start && this.viewStart + this.viewSpan >= old.end);
    const sameRun = old && run && run.start === old.start && run.end >= old.end;
    this.run = run;
    if (wholeShown || !sameRun) this.showAll();
    else this.paint();
  }

  setLanesByProcess(byProcess) {
    this.byProcess = byProcess;
    this.fitHeight(this.run);
    this.paint();
  }

  showAll() {
    const run = this.run;
    this.viewStart = run ? run.start : 0;
    this.viewSpan = run ? Math.max(run.end - run.start, 10) : 100;
    this.paint();
  }

  get plotWidth() {
    return Math.max(this.canvas.clientWidth - LabelWidth - 8, 10);
  }
  xOf(time) {
    return LabelWidth + ((time - this.viewStart) / this.viewSpan) * this.plotWidth;
  }
  timeAt(x) {
    return this.viewStart + ((x - LabelWidth) / this.plotWidth) * this.viewSpan;
  }

  zoom(factor, anchorX) {
    const anchor = this.timeAt(anchorX);
    const end = this.run ? this.run.end : 100;
    this.viewSpan = Math.min(Math.max(this.viewSpan / factor, 1), Math.max(end * 4, 100));
    this.viewStart = anchor - ((anchorX - LabelWidth) / this.plotWidth) * this.viewSpan;
    this.paint();
  }

  pan(pixels) {
    this.viewStart -= (pixels / this.plotWidth) * this.viewSpan;
    this.paint();
  }

  laneCount() {
    if (!this.run) return 0;
    return this.byProcess ? this.run.processes.length : this.run.processors;
  }
  // A processor's lane shows what runs or spins on it; a process's lane all its states.
  shown(interval) {
    return this.byProcess || interval[4] === Running || interval[4] === Spinning;
  }
  laneOf(interval) {
    return this.byProcess ? interval[2] : interval[3];
  }
  laneTop(lane) {
    return AxisHeight + lane * (LaneHeight + LaneGap);
  }

  // The interval under a point of the canvas, or null.
  intervalAt(x, y) {
    if (!this.run || x < LabelWidth) return null;
    const lane = Math.floor((y - AxisHeight) / (LaneHeight + LaneGap));
    if (lane < 0 || y - this.laneTop(lane) > LaneHeight) return null;
    const t0 = this.timeAt(x - 1), t1 = this.timeAt(x + 1); // a pixel's slack for thin intervals
    for (const i of this.run.intervals)
      if (this.shown(i) && this.laneOf(i) === lane && i[0] <= t1 && i[1] >= t0) return i;
    return null;
  }

  procedureName(i) {
    return this.run.procedures[String(i[6])] ?? this.run.program;
  }

  describe(i) {
    let text = `Process ${i[2]} ${stateName(i[4])} on processor ${i[3]}, ${timeText(i[0])} to ${timeText(i[1])}`;
    if (i[4] === Running) text += `, ${this.procedureName(i)} from line ${i[5]}`;
    return text;
  }

  wheel(e) {
    if (!this.run) return;
    e.preventDefault();
    const notches = -e.deltaY / 100;
    if (e.shiftKey) this.pan(notches * 60);
    else this.zoom(1.25 ** notches, e.offsetX);
  }

  press(e) {
    if (e.button !== 0) return;
    const i = this.intervalAt(e.offsetX, e.offsetY);
    if (i && i[4] === Running && i[5] > 0) this.onLine(i[5]);
    this.drag = { x: e.clientX };
  }

  move(e) {
    if (this.drag) {
      this.pan(e.clientX - this.drag.x);
      this.drag.x = e.clientX;
    }
    this.cursorX = e.offsetX;
    if (!this.run) return;
    let text = `Time ${timeText(Math.max(0, Math.round(this.timeAt(e.offsetX) * 10) / 10))}`;
    const i = this.intervalAt(e.offsetX, e.offsetY);
    if (i) text += `: ${this.describe(i)}`;
    this.canvas.title = text;
    this.onHover(text);
    this.paint();
  }

  key(e) {
    const centre = LabelWidth + this.plotWidth / 2;
    const actions = {
      '+': () => this.zoom(1.5, centre), '=': () => this.zoom(1.5, centre),
      '-': () => this.zoom(1 / 1.5, centre),
      ArrowLeft: () => this.pan(60), ArrowRight: () => this.pan(-60),
      Home: () => this.showAll(), 0: () => this.showAll(),
    };
    if (actions[e.key]) {
      actions[e.key]();
      e.preventDefault();
    }
  }

  paint() {
    const canvas = this.canvas;
    if (!canvas.isConnected || canvas.clientWidth === 0) return; // hidden: drawn when shown
    const lanes = this.laneCount();
    const { g, width, height } = fitCanvas(canvas);
    const drawn = { lanes: [], intervals: [], intervalCount: 0, arrows: 0 };
    this.drawn = drawn;
    g.clearRect(0, 0, width, height);
    g.font = '12px system-ui, sans-serif';
    g.textBaseline = 'middle';
    const run = this.run;
    if (!run) {
      g.fillStyle = '#666';
      g.fillText('No run recorded yet: compile a program and RUN it.', 8, 16);
      return;
    }
    const right = width - 8;
    const bottom = this.laneTop(lanes);

    // The time axis with its ticks.
    const step = tickStep(this.viewSpan, right - LabelWidth, 80);
    g.strokeStyle = '#1c1c1c';
    g.beginPath();
    g.moveTo(LabelWidth, AxisHeight - 4);
    g.lineTo(right, AxisHeight - 4);
    g.stroke();
    for (let t = Math.ceil(this.viewStart / step) * step; this.xOf(t) <= right; t += step) {
      const x = Math.round(this.xOf(t)) + 0.5;
      g.strokeStyle = '#c8ccd2';
      g.beginPath();
      g.moveTo(x, AxisHeight - 4);
      g.lineTo(x, bottom);
      g.stroke();
      g.fillStyle = '#1c1c1c';
      g.fillText(timeText(Math.round(t * 10) / 10), x + 2, AxisHeight - 14);
    }
    g.fillStyle = '#1c1c1c';
    for (let lane = 0; lane < lanes; ++lane) {
      const label = this.byProcess ? `Process ${lane}` : `Processor ${lane}`;
      drawn.lanes.push(label);
      g.fillText(label, 4, this.laneTop(lane) + LaneHeight / 2);
    }

    g.save();
    g.beginPath();
    g.rect(LabelWidth, 0, right - LabelWidth, height);
    g.clip();
    const viewEnd = this.viewStart + this.viewSpan;
    for (const i of run.intervals) {
      if (!this.shown(i) || i[1] < this.viewStart || i[0] > viewEnd) continue;
      const lane = this.laneOf(i);
      const x0 = this.xOf(i[0]);
      const w = Math.max(this.xOf(i[1]) - x0, 1);
      const y = this.laneTop(lane);
      g.fillStyle = StateColours[i[4]] ?? '#808080';
      g.fillRect(x0, y, w, LaneHeight);
      if (w > 3) {
        g.strokeStyle = 'rgba(0,0,0,0.35)';
        g.strokeRect(x0 + 0.5, y + 0.5, w - 1, LaneHeight - 1);
      }
      if (w > 28) {
        g.fillStyle = i[4] === Running || i[4] === Blocked ? '#fff' : '#000';
        const label = this.byProcess || i[4] !== Running ? stateName(i[4]) : `P${i[2]} ${this.procedureName(i)}`;
        g.save();
        g.beginPath();
        g.rect(x0, y, w - 2, LaneHeight);
        g.clip();
        g.fillText(label, x0 + 3, y + LaneHeight / 2);
        g.restore();
      }
      ++drawn.intervalCount;
      if (drawn.intervals.length < DrawnListLimit)
        drawn.intervals.push({ lane, state: stateName(i[4]), process: i[2], processor: i[3], line: i[5], x: x0, y, width: w });
    }
    // Messages: an arrow from the send to the receipt (to the arrival while not yet taken).
    g.strokeStyle = '#1c1c1c';
    g.lineWidth = 1.2;
    for (const m of run.messages) {
      const from = this.byProcess ? m[2] : m[4];
      const to = this.byProcess ? m[3] : m[6] >= 0 ? m[6] : m[5];
      if (from < 0 || to < 0) continue;
      const end = m[9] >= 0 ? m[9] : m[8];
      if (Math.max(m[7], end) < this.viewStart || Math.min(m[7], end) > viewEnd) continue;
      const ax = this.xOf(m[7]), ay = this.laneTop(from) + LaneHeight / 2;
      const bx = this.xOf(end), by = this.laneTop(to) + LaneHeight / 2;
      g.beginPath();
      g.moveTo(ax, ay);
      g.lineTo(bx, by);
      const angle = Math.atan2(by - ay, bx - ax);
      for (const side of [-0.45, 0.45]) {
        g.moveTo(bx, by);
        g.lineTo(bx - Math.cos(angle + side) * 7, by - Math.sin(angle + side) * 7);
      }
      g.stroke();
      ++drawn.arrows;
    }
    g.restore();
    g.lineWidth = 1;

    if (this.cursorX >= LabelWidth) {
      g.strokeStyle = '#3060c0';
      g.setLineDash([4, 3]);
      g.beginPath();
      g.moveTo(this.cursorX + 0.5, AxisHeight - 4);
      g.lineTo(this.cursorX + 0.5, bottom);
      g.stroke();
      g.setLineDash([]);
    }
    if (run.truncated) {
      g.fillStyle = '#1c1c1c';
      g.fillText(`The oldest part of the run was dropped: the timeline begins at ${timeText(run.start)}`,
        LabelWidth, bottom + 14);
    }
  }

  // The canvas is as tall as its lanes need (its box scrolls).
  fitHeight(run) {
    const lanes = !run ? 0 : this.byProcess ? run.processes.length : run.processors;
    this.canvas.style.height = `${Math.max(120, this.laneTop(lanes) + 24)}px`;
  }
}


// The percent utilization of each processor since the start, as bars.
export class UtilizationChart {
  constructor(canvas) {
    this.canvas = canvas;
    this.run = null;
    this.drawn = { bars: [] };
    canvas.utilizationChart = this;
    new ResizeObserver(() => this.paint()).observe(canvas);
  }

  setRun(run) {
    this.run = run;
    this.paint();
  }

  paint() {
    const canvas = this.canvas;
    if (!canvas.isConnected || canvas.clientWidth === 0) return;
    const { g, width, height } = fitCanvas(canvas);
    const bars = this.run ? this.run.utilization : [];
    this.drawn = { bars: bars.map((percent, processor) => ({ processor, percent })) };
    g.clearRect(0, 0, width, height);
    g.font = '12px system-ui, sans-serif';
    g.fillStyle = '#1c1c1c';
    g.strokeStyle = '#1c1c1c';
    if (!this.run) {
      g.textBaseline = 'middle';
      g.fillStyle = '#666';
      g.fillText('No run recorded yet.', 8, 16);
      return;
    }
    const area = { left: 48, top: 24, width: width - 64, height: Math.max(height - 52, 10) };
    const bottom = area.top + area.height;
    g.textBaseline = 'alphabetic';
    g.fillText('Percent utilization since the start', area.left, 16);
    g.beginPath();
    g.moveTo(area.left, area.top);
    g.lineTo(area.left, bottom);
    g.lineTo(area.left + area.width, bottom);
    g.stroke();
    g.textAlign = 'right';
    g.fillText('100', area.left - 6, area.top + 10);
    g.fillText('0', area.left - 6, bottom);
    g.textAlign = 'center';
    const n = Math.max(bars.length, 1);
    const w = area.width / n;
    bars.forEach((percent, r) => {
      const h = (area.height * Math.min(Math.max(percent, 0), 100)) / 100;
      const x = area.left + r * w + w * 0.15;
      g.fillStyle = StateColours[Running];
      g.fillRect(x, bottom - h, w * 0.7, h);
      g.fillStyle = '#1c1c1c';
      g.fillText(String(r), x + w * 0.35, bottom + 14);
      if (w > 24) g.fillText(`${percent}%`, x + w * 0.35, bottom - h - 4);
    });
    g.textAlign = 'start';
  }
}
