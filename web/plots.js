// Time plots on canvas: series against t, a shared time cursor, values under the pointer.
'use strict';

(function (global) {
  const PLOT_HEIGHT = 150;
  const MARGIN = { left: 62, right: 62, top: 8, bottom: 22 };

  // Tick positions at 1, 2 or 5 times a power of ten, about `count` of them over [lo, hi].
  function niceTicks(lo, hi, count) {
    if (!(hi > lo)) return [lo];
    const raw = (hi - lo) / count;
    const power = Math.pow(10, Math.floor(Math.log10(raw)));
    const unit = [1, 2, 5, 10].map((m) => m * power).find((s) => s >= raw);
    const ticks = [];
    for (let v = Math.ceil(lo / unit) * unit; v <= hi + unit * 1e-9; v += unit)
      ticks.push(Math.abs(v) < unit * 1e-9 ? 0 : v);
    return ticks;
  }

  // A short label for a tick or a read-out value.
  function formatNumber(v, digits) {
    if (v === 0) return '0';
    const a = Math.abs(v);
    if (a >= 1e5 || a < 1e-3) return v.toExponential(Math.max(0, digits - 1));
    return String(Number(v.toPrecision(digits)));
  }

  // The index of the sample whose time is nearest to `time` in the increasing array `t`.
  function nearestIndex(t, time) {
    let lo = 0, hi = t.length - 1;
    if (hi < 0) return -1;
    if (time <= t[0]) return 0;
    if (time >= t[hi]) return hi;
    while (hi - lo > 1) {
      const mid = (lo + hi) >> 1;
      if (t[mid] <= time) lo = mid; else hi = mid;
    }
    return time - t[lo] <= t[hi] - time ? lo : hi;
  }

  // The smallest and largest finite value of the series on one axis, padded a little.
  function axisRange(columns) {
    let lo = Infinity, hi = -Infinity;
    for (const values of columns)
      for (const v of values)
        if (Number.isFinite(v)) { if (v < lo) lo = v; if (v > hi) hi = v; }
    if (lo === Infinity) return [-1, 1];
    if (lo === hi) { const d = Math.abs(lo) * 0.1 || 1; return [lo - d, hi + d]; }
    const pad = (hi - lo) * 0.06;
    return [lo - pad, hi + pad];
  }

  // One plot: a title, a read-out line, two stacked canvases (curves below, cursors above).
  class TimePlot {
    constructor(group, description) {
      this.group = group;
      this.description = description;
      this.root = document.createElement('div');
      this.root.className = 'plot';
      this.root.dataset.plot = description.id;
      const head = document.createElement('div');
      head.className = 'plot-head';
      const title = document.createElement('span');
      title.className = 'plot-title';
      title.textContent = description.title;
      this.readout = document.createElement('span');
      this.readout.className = 'readout';
      head.append(title, this.readout);
      this.frame = document.createElement('div');
      this.frame.className = 'plot-frame';
      this.base = document.createElement('canvas');
      this.overlay = document.createElement('canvas');
      this.overlay.className = 'overlay';
      this.frame.append(this.base, this.overlay);
      this.root.append(head, this.frame);
      this.readoutItems = description.series.map((s) => {
        const item = document.createElement('span');
        item.className = 'readout-item';
        item.dataset.series = s.column;
        item.style.setProperty('--swatch', s.color);
        this.readout.append(item);
        return item;
      });
      this.timeItem = document.createElement('span');
      this.timeItem.className = 'readout-time';
      this.readout.prepend(this.timeItem);
      this.attachPointer();
    }

    attachPointer() {
      const timeAt = (event) => {
        const box = this.overlay.getBoundingClientRect();
        const x = Math.min(Math.max(event.clientX - box.left, MARGIN.left), box.width - MARGIN.right);
        return this.timeOfX(x);
      };
      let dragging = false;
      this.overlay.addEventListener('pointerdown', (event) => {
        if (!this.group.t) return;
        dragging = true;
        this.overlay.setPointerCapture(event.pointerId);
        this.group.scrubTo(timeAt(event));
      });
      this.overlay.addEventListener('pointermove', (event) => {
        if (!this.group.t) return;
        const time = timeAt(event);
        this.group.hover(time);
        if (dragging) this.group.scrubTo(time);
      });
      this.overlay.addEventListener('pointerup', () => { dragging = false; });
      this.overlay.addEventListener('pointerleave', () => { if (!dragging) this.group.hover(null); });
    }

    timeOfX(x) {
      const [t0, t1] = this.group.timeRange;
      return t0 + (x - MARGIN.left) / this.innerWidth * (t1 - t0);
    }

    xOfTime(time) {
      const [t0, t1] = this.group.timeRange;
      return MARGIN.left + (t1 > t0 ? (time - t0) / (t1 - t0) : 0) * this.innerWidth;
    }

    resize() {
      const width = Math.max(200, this.frame.clientWidth);
      const ratio = global.devicePixelRatio || 1;
      for (const c of [this.base, this.overlay]) {
        c.width = Math.round(width * ratio);
        c.height = Math.round(PLOT_HEIGHT * ratio);
        c.style.width = width + 'px';
        c.style.height = PLOT_HEIGHT + 'px';
      }
      this.width = width;
      this.ratio = ratio;
      this.innerWidth = width - MARGIN.left - MARGIN.right;
      this.innerHeight = PLOT_HEIGHT - MARGIN.top - MARGIN.bottom;
    }

    // Draws the axes and every series once per run (and on a resize).
    drawBase() {
      const ctx = this.base.getContext('2d');
      ctx.setTransform(this.ratio, 0, 0, this.ratio, 0, 0);
      ctx.clearRect(0, 0, this.width, PLOT_HEIGHT);
      const t = this.group.t;
      if (!t) return;
      const axes = {};
      for (const side of ['left', 'right']) {
        const cols = this.description.series.filter((s) => (s.axis || 'left') === side)
          .map((s) => this.group.values(s.column));
        if (cols.length) axes[side] = this.description.range || axisRange(cols);
      }
      this.axes = axes;
      const yOf = (side, v) => {
        const [lo, hi] = axes[side];
        return MARGIN.top + (hi - v) / (hi - lo) * this.innerHeight;
      };
      this.yOf = yOf;
      ctx.font = '11px system-ui, sans-serif';
      ctx.lineWidth = 1;
      // grid and time axis
      ctx.strokeStyle = '#e3e6ea';
      ctx.fillStyle = '#555';
      ctx.textAlign = 'center';
      ctx.textBaseline = 'top';
      for (const tick of niceTicks(this.group.timeRange[0], this.group.timeRange[1], 8)) {
        const x = Math.round(this.xOfTime(tick)) + 0.5;
        ctx.beginPath(); ctx.moveTo(x, MARGIN.top); ctx.lineTo(x, MARGIN.top + this.innerHeight); ctx.stroke();
        ctx.fillText(formatNumber(tick, 4), x, MARGIN.top + this.innerHeight + 4);
      }
      ctx.textBaseline = 'middle';
      for (const side of Object.keys(axes)) {
        const [lo, hi] = axes[side];
        ctx.textAlign = side === 'left' ? 'right' : 'left';
        const labels = this.description.tickLabels;
        const ticks = labels ? Object.keys(labels).map(Number) : niceTicks(lo, hi, 4);
        for (const tick of ticks) {
          const y = Math.round(yOf(side, tick)) + 0.5;
          if (side === 'left') {
            ctx.strokeStyle = tick === 0 ? '#b9bec5' : '#e3e6ea';
            ctx.beginPath(); ctx.moveTo(MARGIN.left, y); ctx.lineTo(MARGIN.left + this.innerWidth, y); ctx.stroke();
          }
          const text = labels ? labels[tick] : formatNumber(tick, 3);
          ctx.fillText(text, side === 'left' ? MARGIN.left - 5 : MARGIN.left + this.innerWidth + 5, y);
        }
        ctx.save();
        ctx.translate(side === 'left' ? 10 : this.width - 10, MARGIN.top + this.innerHeight / 2);
        ctx.rotate(side === 'left' ? -Math.PI / 2 : Math.PI / 2);
        ctx.textAlign = 'center';
        ctx.fillText(this.description.axisLabels[side], 0, 0);
        ctx.restore();
      }
      ctx.strokeStyle = '#9aa0a6';
      ctx.strokeRect(MARGIN.left + 0.5, MARGIN.top + 0.5, this.innerWidth, this.innerHeight);
      ctx.save();
      ctx.beginPath();
      ctx.rect(MARGIN.left, MARGIN.top, this.innerWidth, this.innerHeight);
      ctx.clip();
      for (const s of this.description.series) this.drawSeries(ctx, s, yOf);
      ctx.restore();
    }

    // One series; more samples than pixels are drawn as each pixel column's min and max.
    drawSeries(ctx, s, yOf) {
      const t = this.group.t, v = this.group.values(s.column), side = s.axis || 'left';
      ctx.strokeStyle = s.color;
      ctx.lineWidth = s.width || 1.5;
      ctx.setLineDash(s.dash || []);
      ctx.beginPath();
      const n = t.length;
      if (s.steps || n <= this.innerWidth * 2) {
        let started = false, lastY = 0;
        for (let i = 0; i < n; i++) {
          if (!Number.isFinite(v[i])) { started = false; continue; }
          const x = this.xOfTime(t[i]), y = yOf(side, v[i]);
          if (!started) ctx.moveTo(x, y);
          else { if (s.steps) ctx.lineTo(x, lastY); ctx.lineTo(x, y); }
          started = true;
          lastY = y;
        }
      } else {
        let column = -1, lo = 0, hi = 0, first = 0, last = 0, started = false;
        const flush = () => {
          if (column < 0) return;
          const x = MARGIN.left + column + 0.5;
          if (!started) ctx.moveTo(x, yOf(side, first)); else ctx.lineTo(x, yOf(side, first));
          ctx.lineTo(x, yOf(side, lo)); ctx.lineTo(x, yOf(side, hi)); ctx.lineTo(x, yOf(side, last));
          started = true;
        };
        for (let i = 0; i < n; i++) {
          if (!Number.isFinite(v[i])) continue;
          const c = Math.floor(this.xOfTime(t[i]) - MARGIN.left);
          if (c !== column) { flush(); column = c; lo = hi = first = v[i]; }
          if (v[i] < lo) lo = v[i];
          if (v[i] > hi) hi = v[i];
          last = v[i];
        }
        flush();
      }
      ctx.stroke();
      ctx.setLineDash([]);
    }

    // The animation's cursor (solid) and the pointer's time (dotted), and the read-out.
    drawOverlay(cursorIndex, hoverIndex) {
      const ctx = this.overlay.getContext('2d');
      ctx.setTransform(this.ratio, 0, 0, this.ratio, 0, 0);
      ctx.clearRect(0, 0, this.width, PLOT_HEIGHT);
      const t = this.group.t;
      if (!t || cursorIndex < 0) return;
      const line = (index, style, dash) => {
        const x = Math.round(this.xOfTime(t[index])) + 0.5;
        ctx.strokeStyle = style;
        ctx.setLineDash(dash);
        ctx.lineWidth = 1;
        ctx.beginPath(); ctx.moveTo(x, MARGIN.top); ctx.lineTo(x, MARGIN.top + this.innerHeight); ctx.stroke();
        ctx.setLineDash([]);
        for (const s of this.description.series) {
          const v = this.group.values(s.column)[index];
          if (!Number.isFinite(v)) continue;
          ctx.fillStyle = s.color;
          ctx.beginPath(); ctx.arc(x, this.yOf(s.axis || 'left', v), 3, 0, 2 * Math.PI); ctx.fill();
        }
      };
      line(cursorIndex, '#d93025', []);
      if (hoverIndex >= 0 && hoverIndex !== cursorIndex) line(hoverIndex, '#333', [3, 3]);
      this.showValues(hoverIndex >= 0 ? hoverIndex : cursorIndex, hoverIndex >= 0);
    }

    // The values at one sample: short for a person, in full (data-value) for a script.
    showValues(index, hovering) {
      const t = this.group.t;
      this.timeItem.textContent = (hovering ? 'pointer ' : '') + 't = ' + formatNumber(t[index], 6) + ' s';
      this.timeItem.dataset.value = String(t[index]);
      this.timeItem.dataset.index = String(index);
      this.description.series.forEach((s, k) => {
        const raw = this.group.raw(s.column)[index];
        const item = this.readoutItems[k];
        const shown = typeof raw === 'number' ? formatNumber(raw, 6) : String(raw);
        item.textContent = s.label + ' ' + shown + (s.unit ? ' ' + s.unit : '');
        item.dataset.value = typeof raw === 'number' ? numberText(raw) : String(raw);
      });
    }
  }

  // A number written so that it parses back to the same double (negative zero kept).
  function numberText(v) {
    return Object.is(v, -0) ? '-0.0' : String(v);
  }

  // The plots of one run, sharing the time axis, the animation's cursor and the pointer.
  class PlotGroup {
    constructor(container, descriptions) {
      this.container = container;
      this.plots = descriptions.map((description) => new TimePlot(this, description));
      this.plots.forEach((p) => container.append(p.root));
      this.t = null;
      this.cursor = -1;
      this.hoverIndex = -1;
      this.onScrub = null;
      global.addEventListener('resize', () => this.layout());
    }

    // Takes the columns of a run: `t`, the raw columns, and the numeric ones for drawing.
    setData(t, rawColumns, numericColumns) {
      this.t = t;
      this.rawColumns = rawColumns;
      this.numericColumns = numericColumns;
      this.timeRange = [t[0], t[t.length - 1]];
      this.cursor = 0;
      this.hoverIndex = -1;
      this.layout();
    }

    values(column) { return this.numericColumns[column] || []; }
    raw(column) { return this.rawColumns[column] || []; }

    layout() {
      for (const p of this.plots) { p.resize(); p.drawBase(); }
      this.redrawOverlays();
    }

    setCursor(index) {
      this.cursor = index;
      this.redrawOverlays();
    }

    hover(time) {
      this.hoverIndex = time === null || !this.t ? -1 : nearestIndex(this.t, time);
      this.redrawOverlays();
    }

    scrubTo(time) {
      if (this.onScrub) this.onScrub(nearestIndex(this.t, time));
    }

    redrawOverlays() {
      for (const p of this.plots) p.drawOverlay(this.cursor, this.hoverIndex);
    }
  }

  global.QuarvelinPlots = { PlotGroup, nearestIndex, formatNumber, numberText };
})(window);
