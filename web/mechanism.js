// The mechanism drawn to scale: guide, slide, pendulum at its angle, the demanded pose as a
// ghost, and arrows for the force F12 on the slide and the torque M23 at the joint.
'use strict';

(function (global) {
  // Drawn sizes of the slide (the model gives it no extent); positions and the pendulum are to scale.
  const SLIDE_WIDTH = 0.14, SLIDE_HEIGHT = 0.07;
  const COLORS = {
    guide: '#5f6368', slide: '#1a73e8', rod: '#202124', mass: '#e37400',
    ghost: 'rgba(26, 115, 232, 0.22)', ghostRod: 'rgba(32, 33, 36, 0.22)',
    force: '#188038', torque: '#a142f4', text: '#3c4043',
  };

  // The angle fi23 is measured from hanging straight down, positive towards +x12: the point
  // at distance r along the pendulum is (x12 + r sin fi23, -r cos fi23) with y up.
  function pendulumPoint(x12, fi23, r) {
    return [x12 + r * Math.sin(fi23), -r * Math.cos(fi23)];
  }

  // The size of |v| that the arrows are scaled to: the 98th percentile, so that a short spike
  // (the start of a run) does not shrink every other arrow to nothing.
  function typicalPeak(values) {
    const sizes = values.filter(Number.isFinite).map(Math.abs).sort((a, b) => a - b);
    if (sizes.length === 0) return 1;
    return sizes[Math.floor((sizes.length - 1) * 0.98)] || sizes[sizes.length - 1] || 1;
  }

  // An arrow's share of its full length, at most 1.5 (beyond the typical peak it is clipped).
  function share(v, peak) {
    return Math.max(-1.5, Math.min(1.5, v / peak));
  }

  class MechanismView {
    constructor(canvas) {
      this.canvas = canvas;
      this.run = null;
      global.addEventListener('resize', () => this.resize());
      this.resize();
    }

    resize() {
      const width = Math.max(300, this.canvas.parentElement.clientWidth);
      const height = Math.round(Math.min(380, Math.max(240, width * 0.4)));
      const ratio = global.devicePixelRatio || 1;
      this.canvas.width = Math.round(width * ratio);
      this.canvas.height = Math.round(height * ratio);
      this.canvas.style.width = width + 'px';
      this.canvas.style.height = height + 'px';
      this.width = width;
      this.height = height;
      this.ratio = ratio;
      if (this.run) { this.fit(); this.draw(this.index || 0); }
    }

    // Takes a run's columns and the lengths to draw: `rod` the pendulum's length, `lS` the
    // distance of its centre of mass from the joint.
    setRun(columns, lengths) {
      this.run = columns;
      this.rod = Math.max(lengths.rod, lengths.lS);
      this.lS = lengths.lS;
      this.peakF12 = typicalPeak(columns.F12);
      this.peakM23 = typicalPeak(columns.M23);
      this.fit();
    }

    // One scale for both axes, fitted to the travel of the slide and of its demand.
    fit() {
      const c = this.run;
      let lo = Infinity, hi = -Infinity;
      for (const name of ['x12', 'qd1'])
        for (const v of c[name]) if (Number.isFinite(v)) { lo = Math.min(lo, v); hi = Math.max(hi, v); }
      if (lo === Infinity) { lo = 0; hi = 0; }
      const reach = this.rod + 0.06;
      this.worldLeft = lo - reach;
      const worldWidth = hi + reach - this.worldLeft;
      const worldHeight = 2 * reach;
      this.scale = Math.min((this.width - 40) / worldWidth, (this.height - 40) / worldHeight);
      this.originX = (this.width - worldWidth * this.scale) / 2 - this.worldLeft * this.scale;
      this.originY = this.height / 2;
    }

    toScreen(x, y) {
      return [this.originX + x * this.scale, this.originY - y * this.scale];
    }

    // Draws the pose of sample `index`, and records what was drawn on the canvas element.
    draw(index) {
      const c = this.run;
      if (!c) return;
      this.index = index;
      const ctx = this.canvas.getContext('2d');
      ctx.setTransform(this.ratio, 0, 0, this.ratio, 0, 0);
      ctx.clearRect(0, 0, this.width, this.height);
      this.drawGuide(ctx);
      this.drawPose(ctx, c.qd1[index], c.qd2[index], true);
      const x12 = c.x12[index], fi23 = c.fi23[index];
      const drawn = this.drawPose(ctx, x12, fi23, false);
      this.drawForce(ctx, x12, c.F12[index]);
      this.drawTorque(ctx, x12, c.M23[index]);
      this.drawLegend(ctx, c.t[index], c.F12[index], c.M23[index]);
      const d = this.canvas.dataset;
      d.index = String(index);
      d.t = String(c.t[index]);
      d.x12 = String(x12);
      d.fi23 = String(fi23);
      d.scale = String(this.scale);
      [d.jointX, d.jointY] = drawn.joint.map(String);
      [d.massX, d.massY] = drawn.mass.map(String);
    }

    // The time and the values of the arrows, in the corner where no pose reaches.
    drawLegend(ctx, t, f12, m23) {
      ctx.font = '13px system-ui, sans-serif';
      ctx.textAlign = 'left';
      ctx.textBaseline = 'top';
      const items = [[COLORS.text, 't = ' + t.toFixed(3) + ' s'],
        [COLORS.force, 'F12 = ' + f12.toFixed(2) + ' N'],
        [COLORS.torque, 'M23 = ' + m23.toFixed(3) + ' N m'],
        ['#80868b', 'faint: the demanded pose']];
      let x = 10;
      for (const [color, text] of items) {
        ctx.fillStyle = color;
        ctx.fillText(text, x, 8);
        x += ctx.measureText(text).width + 18;
      }
    }

    drawGuide(ctx) {
      const y = this.originY + 0.5;
      ctx.strokeStyle = COLORS.guide;
      ctx.lineWidth = 3;
      ctx.beginPath(); ctx.moveTo(8, y); ctx.lineTo(this.width - 8, y); ctx.stroke();
      // ticks every 0.1 m, labelled every 0.5 m
      ctx.lineWidth = 1;
      ctx.fillStyle = COLORS.text;
      ctx.font = '10px system-ui, sans-serif';
      ctx.textAlign = 'center';
      ctx.textBaseline = 'top';
      const first = Math.ceil((8 - this.originX) / this.scale * 10);
      const last = Math.floor((this.width - 8 - this.originX) / this.scale * 10);
      for (let k = first; k <= last; k++) {
        const x = Math.round(this.originX + k / 10 * this.scale) + 0.5;
        const major = k % 5 === 0;
        ctx.beginPath(); ctx.moveTo(x, y + 2); ctx.lineTo(x, y + (major ? 9 : 5)); ctx.stroke();
        if (major) ctx.fillText((k / 10).toFixed(1) + ' m', x, y + 11);
      }
    }

    // A pose: the slide at x12 and the pendulum at fi23; faint when it is the demanded one.
    drawPose(ctx, x12, fi23, ghost) {
      const joint = this.toScreen(x12, 0);
      const tip = this.toScreen(...pendulumPoint(x12, fi23, this.rod));
      const mass = this.toScreen(...pendulumPoint(x12, fi23, this.lS));
      const w = SLIDE_WIDTH * this.scale, h = SLIDE_HEIGHT * this.scale;
      ctx.fillStyle = ghost ? COLORS.ghost : COLORS.slide;
      ctx.strokeStyle = ghost ? COLORS.ghost : '#0b57d0';
      ctx.lineWidth = 1;
      if (ghost) ctx.setLineDash([4, 3]);
      ctx.fillRect(joint[0] - w / 2, joint[1] - h / 2, w, h);
      ctx.strokeRect(joint[0] - w / 2, joint[1] - h / 2, w, h);
      ctx.setLineDash([]);
      ctx.strokeStyle = ghost ? COLORS.ghostRod : COLORS.rod;
      ctx.lineWidth = ghost ? 3 : 4;
      ctx.lineCap = 'round';
      ctx.beginPath(); ctx.moveTo(joint[0], joint[1]); ctx.lineTo(tip[0], tip[1]); ctx.stroke();
      ctx.fillStyle = ghost ? COLORS.ghostRod : COLORS.mass;
      ctx.beginPath(); ctx.arc(mass[0], mass[1], ghost ? 6 : 8, 0, 2 * Math.PI); ctx.fill();
      ctx.fillStyle = ghost ? COLORS.ghostRod : '#ffffff';
      ctx.beginPath(); ctx.arc(joint[0], joint[1], 3, 0, 2 * Math.PI); ctx.fill();
      return { joint, tip, mass };
    }

    // F12 as a horizontal arrow from the slide, its length relative to the run's largest |F12|.
    drawForce(ctx, x12, f12) {
      if (!Number.isFinite(f12)) return;
      const [x, y] = this.toScreen(x12, 0);
      const start = x + Math.sign(f12) * SLIDE_WIDTH * this.scale / 2;
      const length = share(f12, this.peakF12) * 90;
      const end = start + length;
      ctx.strokeStyle = ctx.fillStyle = COLORS.force;
      ctx.lineWidth = 3;
      ctx.beginPath(); ctx.moveTo(start, y); ctx.lineTo(end, y); ctx.stroke();
      if (Math.abs(length) > 2) {
        const dir = Math.sign(length);
        ctx.beginPath(); ctx.moveTo(end + dir * 8, y); ctx.lineTo(end - dir * 2, y - 6); ctx.lineTo(end - dir * 2, y + 6); ctx.fill();
      }
    }

    // M23 as an arc around the joint, counter-clockwise when positive (it drives fi23 up),
    // its sweep relative to the run's largest |M23|.
    drawTorque(ctx, x12, m23) {
      if (!Number.isFinite(m23)) return;
      const [x, y] = this.toScreen(x12, 0);
      const radius = Math.max(22, SLIDE_HEIGHT * this.scale * 1.3);
      const sweep = share(m23, this.peakM23) * Math.PI * 0.6;
      // screen angles run clockwise, so counter-clockwise in the world is a negative sweep
      const startAngle = -Math.PI / 2;
      const endAngle = startAngle - sweep;
      ctx.strokeStyle = ctx.fillStyle = COLORS.torque;
      ctx.lineWidth = 2.5;
      ctx.beginPath(); ctx.arc(x, y, radius, startAngle, endAngle, sweep > 0); ctx.stroke();
      if (Math.abs(sweep) > 0.05) {
        const ex = x + radius * Math.cos(endAngle), ey = y + radius * Math.sin(endAngle);
        // tangent in the direction of travel
        const dir = sweep > 0 ? -1 : 1;
        const tx = -Math.sin(endAngle) * dir, ty = Math.cos(endAngle) * dir;
        ctx.beginPath();
        ctx.moveTo(ex + tx * 8, ey + ty * 8);
        ctx.lineTo(ex - tx * 2 + ty * 5, ey - ty * 2 - tx * 5);
        ctx.lineTo(ex - tx * 2 - ty * 5, ey - ty * 2 + tx * 5);
        ctx.fill();
      }
    }
  }

  global.QuarvelinMechanism = { MechanismView, pendulumPoint };
})(window);
