// The page's behaviour: the form read into a run request, the run fetched from the server,
// the animation and its controls, the plots, the summary and the messages.
'use strict';

(function () {
  const { PlotGroup, nearestIndex, formatNumber, numberText } = window.QuarvelinPlots;
  const { MechanismView } = window.QuarvelinMechanism;
  const $ = (id) => document.getElementById(id);

  // The parameters, their defaults as simulate has them, and which block reads each.
  const PARAMETERS = [
    { name: 'g', unit: 'm/s²', value: '9.81', plant: true },
    { name: 'l3', unit: 'm', value: '0.5', plant: false },
    { name: 'lS', unit: 'm', value: '0.25', plant: true },
    { name: 'm2', unit: 'kg', value: '2', plant: true },
    { name: 'm3', unit: 'kg', value: '0.5', plant: true },
    { name: 'I3S3', unit: 'kg m²', value: '0.010416666666666666', plant: true },
    { name: 'mii', unit: '', value: '0.1', plant: true },
    { name: 'b', unit: 'N s/m', value: '0.5', plant: true },
  ];
  const DEFAULT_LS = 0.25, DEFAULT_L3 = 0.5;

  // Form fields that map one to one to a number option of the request, by its long name.
  const NUMBER_OPTIONS = ['t-end', 'f12-limit', 'm23-limit', 'noise-period', 'seed'];

  // The solvers, as simulate names and describes them: the fixed-step ones take a step, the
  // adaptive ones (SUNDIALS) tolerances and the limits of their steps.
  const SOLVERS = {
    rk4: { adaptive: false, note: 'classical Runge-Kutta, four stages per step' },
    heun: { adaptive: false, note: 'Heun\'s method, two stages per step' },
    euler: { adaptive: false, note: 'explicit Euler, one stage per step' },
    dopri5: { adaptive: true, note: 'Dormand-Prince 5(4), explicit (ARKODE); rows at its accepted steps' },
    bs23: { adaptive: true, note: 'Bogacki-Shampine 3(2), explicit, for loose tolerances; rows at its accepted steps' },
    bdf: { adaptive: true, note: 'variable-order BDF (CVODE), for stiff parameters such as a very high b; rows at its accepted steps' },
  };
  const FIXED_STEP_OPTIONS = ['step'];
  const ADAPTIVE_NUMBER_OPTIONS = ['rtol', 'max-step', 'initial-step', 'output-step'];

  // The scrubber's resolution: its positions are times, evenly over the run.
  const SCRUB_STEPS = 10000;

  const PLOTS = [
    { id: 'slide', title: 'Slide position', axisLabels: { left: 'x12 [m]' }, series: [
      { column: 'qd1', label: 'demanded qd1', unit: 'm', color: '#9aa0a6', dash: [6, 4] },
      { column: 'x12', label: 'x12', unit: 'm', color: '#1a73e8' }] },
    { id: 'angle', title: 'Pendulum angle', axisLabels: { left: 'fi23 [rad]' }, series: [
      { column: 'qd2', label: 'demanded qd2', unit: 'rad', color: '#9aa0a6', dash: [6, 4] },
      { column: 'fi23', label: 'fi23', unit: 'rad', color: '#e37400' }] },
    { id: 'errors', title: 'Tracking errors', axisLabels: { left: 'e1 [m]', right: 'e2 [rad]' }, series: [
      { column: 'e1', label: 'e1', unit: 'm', color: '#1a73e8' },
      { column: 'e2', label: 'e2', unit: 'rad', color: '#e37400', axis: 'right' }] },
    { id: 'forces', title: 'Force and torque', axisLabels: { left: 'F12 [N]', right: 'M23 [N m]' }, series: [
      { column: 'F12', label: 'F12', unit: 'N', color: '#188038' },
      { column: 'M23', label: 'M23', unit: 'N m', color: '#a142f4', axis: 'right' }] },
    { id: 'branch', title: 'Friction branch', axisLabels: { left: 'normal force' },
      range: [-1.4, 1.4], tickLabels: { '-1': 'N < 0', '1': 'N ≥ 0' }, series: [
        { column: 'plant_branch', label: 'plant', color: '#1a73e8', steps: true, width: 3 },
        { column: 'controller_branch', label: 'controller', color: '#e37400', steps: true, dash: [5, 4] }] },
  ];

  const state = {
    run: null, index: 0, playing: false, lastFrame: 0, simTime: 0, runs: 0, csvUrl: null,
  };

  // ---- the form ----

  function buildParameterRows() {
    const body = $('param-rows');
    for (const p of PARAMETERS) {
      const row = document.createElement('tr');
      const name = document.createElement('th');
      name.textContent = p.name + (p.unit ? ' [' + p.unit + ']' : '');
      row.append(name);
      for (const block of ['plant', 'controller']) {
        const cell = document.createElement('td');
        const input = document.createElement('input');
        input.type = 'text';
        input.inputMode = 'decimal';
        input.id = block + '-' + p.name;
        input.dataset.param = p.name;
        input.placeholder = p.value;
        input.setAttribute('aria-label', block + ' ' + p.name);
        if (block === 'plant' && !p.plant) {
          input.disabled = true;
          input.placeholder = 'not read';
          input.title = 'the plant block does not read ' + p.name;
        }
        cell.append(input);
        row.append(cell);
      }
      body.append(row);
    }
  }

  // A field's text as a request value: a number where it reads as one (JSON's grammar), the
  // text itself otherwise, so that the server answers a bad value with its own message.
  function fieldValue(text) {
    const t = text.trim();
    if (/^-?(0|[1-9]\d*)(\.\d+)?([eE][+-]?\d+)?$/.test(t)) return Number(t);
    return t;
  }

  class PageInputError extends Error {}

  function readFile(file) {
    return new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result);
      reader.onerror = () => reject(new PageInputError('the CSV file could not be read: ' + reader.error));
      reader.readAsText(file);
    });
  }

  // The request for POST /api/simulate from the form: only what differs from the defaults.
  async function buildRequest() {
    const request = {};
    const trajectory = $('trajectory').value;
    if (trajectory === 'csv') {
      const file = $('trajectory-file').files[0];
      if (!file) throw new PageInputError('choose a CSV file for the trajectory');
      request.trajectory = { csv: await readFile(file) };
    } else if (trajectory !== 'sine') {
      request.trajectory = trajectory;
    }
    const solver = $('solver').value;
    if (solver !== 'rk4') request.solver = solver;
    // the fields of the other kind of solver are hidden and not sent
    const adaptive = SOLVERS[solver].adaptive;
    const numbers = NUMBER_OPTIONS.concat(adaptive ? ADAPTIVE_NUMBER_OPTIONS : FIXED_STEP_OPTIONS);
    for (const name of numbers) {
      const input = $(name);
      if (input.value.trim() !== '') request[name] = fieldValue(input.value);
    }
    if (adaptive) {
      // one absolute tolerance for every state, or a list (six: x12, fi23, x12t, fi23t, epsil1, epsil2)
      const atol = $('atol').value.trim();
      if (atol !== '') request.atol = atol.includes(',') ? atol.split(',').map(fieldValue) : fieldValue(atol);
      if ($('zero-crossing').value !== 'off') request['zero-crossing'] = $('zero-crossing').value;
    }
    // the four standard deviations as a list; a count other than four is the command line's to refuse
    const noise = $('noise').value.trim();
    if (noise !== '') request.noise = noise.split(',').map(fieldValue);
    const x0 = [0, 1, 2, 3].map((k) => $('x0-' + k).value.trim());
    if (x0.some((v) => v !== '')) request.x0 = x0.map((v) => (v === '' ? 0 : fieldValue(v)));
    const params = {};
    for (const block of ['plant', 'controller']) {
      const values = {};
      for (const p of PARAMETERS) {
        const input = $(block + '-' + p.name);
        if (!input.disabled && input.value.trim() !== '') values[p.name] = fieldValue(input.value);
      }
      if (Object.keys(values).length) params[block] = values;
    }
    const changes = $('changes').value.trim();
    if (changes !== '') {
      try {
        params.changes = JSON.parse(changes);
      } catch (e) {
        throw new PageInputError('changes over time: not valid JSON (' + e.message + ')');
      }
    }
    if (Object.keys(params).length) request.params = params;
    return request;
  }

  // The lengths to draw with: the plant's lS (where the mass is), the controller's l3.
  function drawnLengths() {
    const number = (id, fallback) => {
      const v = fieldValue($(id).value);
      return typeof v === 'number' && v > 0 ? v : fallback;
    };
    const lS = number('plant-lS', DEFAULT_LS);
    return { lS, rod: number('controller-l3', Math.max(DEFAULT_L3, 2 * lS)) };
  }

  function showMessage(text, kind) {
    const box = $('message');
    box.hidden = !text;
    box.textContent = text || '';
    box.className = kind || 'error';
  }

  // Marks the fields that a message names ('m2', "t-end", --noise, ...).
  function markFields(text) {
    for (const input of document.querySelectorAll('#run-form .invalid')) input.classList.remove('invalid');
    if (!text) return;
    const named = new Set();
    for (const m of text.matchAll(/['"]([A-Za-z0-9-]+)['"]/g)) named.add(m[1]);
    for (const m of text.matchAll(/(?:^|[\s(])--([a-z0-9][a-z0-9-]*)/g)) named.add(m[1]);
    for (const name of named) {
      // a field of the other kind of solver is hidden: it was not sent, so it is not the one
      const inputs = [...document.querySelectorAll('[data-param="' + name + '"], #' + CSS.escape(name))]
        .filter((input) => !input.disabled && !input.closest('[hidden]'));
      // the fields given a value are the suspects; a default is never the wrong one
      const given = inputs.filter((input) => input.tagName === 'SELECT' || input.value.trim() !== '');
      for (const input of given.length ? given : inputs) input.classList.add('invalid');
    }
  }

  // ---- a run ----

  // A server on another address than loopback prints its URL with ?token=...: every API
  // request then presents that token.
  function requestHeaders() {
    const headers = { 'Content-Type': 'application/json' };
    const token = new URLSearchParams(window.location.search).get('token');
    if (token) headers.Authorization = 'Bearer ' + token;
    return headers;
  }

  async function run(event) {
    if (event) event.preventDefault();
    let request;
    try {
      request = await buildRequest();
    } catch (e) {
      if (!(e instanceof PageInputError)) throw e;
      showMessage(e.message);
      markFields(null);
      return;
    }
    $('run').disabled = true;
    showMessage('Running…', 'info');
    markFields(null);
    let response, body;
    try {
      response = await fetch('api/simulate', {
        method: 'POST',
        headers: requestHeaders(),
        body: JSON.stringify(request),
      });
      const text = await response.text();
      try { body = JSON.parse(text); } catch (e) { body = { error: text || response.statusText }; }
    } catch (e) {
      $('run').disabled = false;
      showMessage('The server could not be reached: ' + e.message);
      return;
    }
    $('run').disabled = false;
    state.runs += 1;
    document.body.dataset.runs = String(state.runs);
    if (response.status === 400 || !body.summary) {
      const reason = body.error || 'HTTP ' + response.status;
      showMessage('The run was refused: ' + reason + (state.run ? '\n(the view still shows the previous run)' : ''));
      markFields(reason);
      document.body.dataset.lastOutcome = 'refused';
      return;
    }
    showMessage(response.status === 422 ? 'The run stopped early: see the summary.' : '', 'warning');
    document.body.dataset.lastOutcome = response.status === 200 ? 'completed' : 'failed';
    showRun(body, drawnLengths());
  }

  // Columns as drawn: the branch columns as +1 (N >= 0) and -1 (N < 0).
  function numericColumns(columns) {
    const out = {};
    for (const [name, values] of Object.entries(columns)) {
      out[name] = values.map((v) => {
        if (typeof v === 'number') return v;
        if (v === 'pos') return 1;
        if (v === 'neg') return -1;
        if (v === 'Inf') return Infinity;
        if (v === '-Inf') return -Infinity;
        return NaN;
      });
    }
    return out;
  }

  function showRun(body, lengths) {
    const columns = body.trajectory || {};
    showSummary(body.summary);
    if (!columns.t || columns.t.length === 0) {
      state.run = null;
      $('play').disabled = $('scrubber').disabled = true;
      return;
    }
    const numeric = numericColumns(columns);
    state.run = { raw: columns, numeric, t: numeric.t };
    plots.setData(numeric.t, columns, numeric);
    mechanism.setRun(numeric, lengths);
    const scrubber = $('scrubber');
    scrubber.max = String(SCRUB_STEPS);
    scrubber.disabled = false;
    $('play').disabled = false;
    setCsvDownload(columns);
    seek(0);
    play();
  }

  // The run's CSV, its columns in the server's order, numbers that parse back the same.
  function setCsvDownload(columns) {
    const names = Object.keys(columns);
    const n = columns[names[0]].length;
    const lines = [names.join(',')];
    for (let i = 0; i < n; i++)
      lines.push(names.map((c) => (typeof columns[c][i] === 'number' ? numberText(columns[c][i]) : columns[c][i])).join(','));
    if (state.csvUrl) URL.revokeObjectURL(state.csvUrl);
    state.csvUrl = URL.createObjectURL(new Blob([lines.join('\n') + '\n'], { type: 'text/csv' }));
    const link = $('download');
    link.href = state.csvUrl;
    link.hidden = false;
  }

  // ---- the summary ----

  function value(v, digits) {
    if (v === null || v === undefined) return '–';
    if (typeof v === 'number') return digits ? formatNumber(v, digits) : numberText(v);
    return String(v);
  }

  function showSummary(s) {
    const lines = [];
    const status = s.status || 'unknown';
    $('run-state').textContent = 'Status: ' + status + (s.time ? ', simulated from ' + value(s.time.start) +
      ' s to ' + value(s.time.end) + ' s' : '');
    $('run-state').dataset.status = status;
    if (s.stop_reason) $('run-state').textContent += ': ' + s.stop_reason;
    const blockError = $('block-error');
    blockError.hidden = !s.block_error;
    blockError.textContent = s.block_error ? 'Block error: ' + s.block_error : '';
    const warnings = $('warnings');
    const list = s.warnings || [];
    warnings.hidden = list.length === 0;
    warnings.textContent = list.length ? 'Warnings:\n' + list.map((w) => '  ' + w.text + (w.count > 1 ? ' (' + w.count + ' times)' : '')).join('\n') : '';
    if (s.solver) lines.push(...solverLines(s.solver));
    if (s.steps !== undefined) lines.push('steps             ' + value(s.steps));
    if (s.output_calls) lines.push('output calls      controller ' + value(s.output_calls.controller) + ', plant ' + value(s.output_calls.plant));
    const m = s.metrics;
    if (m) {
      // the tracking errors of the two coordinates, as the command line's summary has them
      const errors = ['x12', 'fi23'].filter((name) => m[name] && typeof m[name] === 'object');
      if (errors.length) lines.push('tracking error    RMS         max |e|     RMS first tenth  RMS last tenth');
      for (const name of errors) {
        const e = m[name];
        const cells = [e.rms, e.max_abs, e.rms_first_tenth, e.rms_last_tenth].map((v) => value(v, 4).padEnd(12));
        lines.push('  ' + name.padEnd(16) + cells.join(''));
      }
      // a rest-to-rest demand adds its settling figures
      for (const name of errors) {
        const e = m[name];
        if (e.settling_time === undefined) continue;
        lines.push('  ' + (name + ' settling').padEnd(16) + 'time ' + value(e.settling_time, 4) + ' s, overshoot ' +
          value(e.overshoot, 4) + ', final error ' + value(e.final_error, 4));
      }
      const limited = (name) => s.between && s.between[name.toLowerCase() + '-limit'] !== undefined;
      const drive = (name, unit) => (m[name] ? '|' + name + '| peak ' + value(m[name].peak_abs, 4) + ' ' + unit +
        (limited(name) ? ' (' + value(m[name].time_at_limit, 4) + ' s at its limit)' : '') : null);
      const drives = [drive('F12', 'N'), drive('M23', 'N m')].filter(Boolean);
      if (drives.length) lines.push('drives            ' + drives.join(', '));
      if (m.work !== undefined)
        lines.push('                  work ' + value(m.work, 4) + ' J, absolute energy ' + value(m.absolute_energy, 4) + ' J');
    }
    if (s.final) {
      const x = s.final.x || [];
      lines.push('final state       t ' + value(s.final.t) + '  x12 ' + value(x[0]) + '  fi23 ' + value(x[1]));
      lines.push('                  x12t ' + value(x[2]) + '  fi23t ' + value(x[3]));
      if (s.final.epsil) lines.push('                  epsil ' + s.final.epsil.map((v) => value(v)).join(' '));
    }
    if (s.branches) {
      lines.push('friction branch   N >= 0      N < 0   (major steps)');
      for (const [block, b] of Object.entries(s.branches))
        if (b && typeof b === 'object') lines.push('  ' + block.padEnd(16) + value(b.pos).padEnd(12) + value(b.neg));
    }
    const b = s.between || {};
    const limits = [['f12-limit', '|F12| <= ', ' N'], ['m23-limit', '|M23| <= ', ' N m']]
      .filter(([key]) => b[key] !== undefined).map(([key, before, unit]) => before + value(b[key]) + unit);
    if (limits.length) lines.push('between blocks    ' + limits.join(', '));
    if (b.noise) {
      lines.push((limits.length ? '' : 'between blocks').padEnd(18) + 'noise on x ' + b.noise.map((v) => value(v)).join(', ') +
        ' every ' + value(b['noise-period']) + ' s');
      lines.push(''.padEnd(18) + 'seed ' + value(b.seed) + (b.generator ? ', ' + b.generator : ''));
    }
    if (s.params) {
      for (const [block, p] of Object.entries(s.params))
        if (p) lines.push(('params ' + block).padEnd(18) + Object.entries(p).map(([k, v]) => k + ' ' + value(v)).join('  '));
    }
    $('summary').textContent = lines.join('\n');
  }

  // The summary's `solver` member: the fixed step's stages and step, or an adaptive solver's
  // settings and statistics (steps, rejected steps, evaluations, ...). Members not named here
  // are listed after the others, so that nothing the summary says is left out.
  function solverLines(solver) {
    const shown = new Set(['name', 'kind']);
    const take = (key, label, unit, digits) => {
      if (!(key in solver)) return null;
      shown.add(key);
      const v = solver[key];
      if (v === null) return null;
      const text = Array.isArray(v) ? v.map((x) => value(x)).join(', ') : typeof v === 'boolean' ? (v ? 'on' : 'off') : value(v, digits);
      return label + ' ' + text + (unit ? ' ' + unit : '');
    };
    const join = (items) => items.filter(Boolean).join(', ');
    const lines = [];
    const indent = ''.padEnd(18);
    if (solver.kind !== 'adaptive') {
      lines.push('solver            ' + value(solver.name) + ' (' + join([take('stages', 'stages'), take('step', 'step', 's')]) + ')');
    } else {
      lines.push('solver            ' + value(solver.name) + ', adaptive: ' + join([take('rtol', 'rtol'), take('atol', 'atol'),
        take('max_step', 'max step', 's'), take('initial_step', 'initial step', 's'), take('output_step', 'output step', 's'),
        take('zero_crossing', 'zero crossing')]));
      lines.push(indent + join([take('steps', 'steps'), take('rejected', 'rejected'),
        take('derivative_evaluations', 'derivative evaluations'), take('restarts', 'restarts')]));
      lines.push(indent + join([take('major_calls', 'major-step calls'), take('grid_calls', 'grid calls'),
        take('newton_failures', 'Newton failures'), take('jacobians', 'Jacobians')]));
      lines.push(indent + join([take('smallest_step', 'smallest step', 's', 4), take('largest_step', 'largest step', 's', 4)]));
      lines.push(indent + join([take('friction_switches_located', 'friction switches located'),
        take('friction_switch_chatter', 'chatter')]));
    }
    const rest = join(Object.keys(solver).filter((k) => !shown.has(k)).map((k) => take(k, k.replace(/_/g, ' '))));
    if (rest) lines.push(indent + rest);
    return lines.filter((line) => line.trim() !== '');
  }

  // ---- animation ----
  // Rows may lie at any times (an adaptive solver's accepted steps): the animation, the
  // scrubber and the plots go by time, and show the row at (or, scrubbing, nearest to) it.

  // The last row at or before `time` (the first row before the run's start).
  function rowAtOrBefore(t, time) {
    let lo = 0, hi = t.length - 1;
    if (time >= t[hi]) return hi;
    if (!(time > t[0])) return 0;
    while (hi - lo > 1) {
      const mid = (lo + hi) >> 1;
      if (t[mid] <= time) lo = mid; else hi = mid;
    }
    return lo;
  }

  function seek(index) {
    if (!state.run) return;
    const last = state.run.t.length - 1;
    state.index = Math.max(0, Math.min(last, index));
    state.simTime = state.run.t[state.index];
    render();
  }

  // The scrubber's position as a time of the run, and back.
  function scrubberTime(position) {
    const t = state.run.t;
    return t[0] + (position / SCRUB_STEPS) * (t[t.length - 1] - t[0]);
  }
  function scrubberPosition(time) {
    const t = state.run.t, span = t[t.length - 1] - t[0];
    return span > 0 ? Math.round((time - t[0]) / span * SCRUB_STEPS) : 0;
  }

  function render() {
    const i = state.index;
    mechanism.draw(i);
    plots.setCursor(i);
    $('scrubber').value = String(scrubberPosition(state.run.t[i]));
    const t = state.run.t;
    $('time-readout').textContent = 't = ' + t[i].toFixed(3) + ' s of ' + t[t.length - 1].toFixed(3) + ' s';
    $('time-readout').dataset.t = String(t[i]);
  }

  function play() {
    if (!state.run) return;
    if (state.index >= state.run.t.length - 1) seek(0);
    state.playing = true;
    state.lastFrame = performance.now();
    $('play').textContent = 'Pause';
    document.body.dataset.playing = 'true';
    requestAnimationFrame(frame);
  }

  function pause() {
    state.playing = false;
    $('play').textContent = 'Play';
    document.body.dataset.playing = 'false';
  }

  // Advances the run's time by the wall time since the last frame, times the speed.
  function frame(now) {
    if (!state.playing || !state.run) return;
    const elapsed = Math.min(0.25, (now - state.lastFrame) / 1000);
    state.lastFrame = now;
    state.simTime += elapsed * Number($('speed').value);
    const t = state.run.t;
    const i = rowAtOrBefore(t, state.simTime);
    state.index = i;
    render();
    if (i >= t.length - 1) { pause(); return; }
    requestAnimationFrame(frame);
  }

  // ---- wiring ----

  function resetForm() {
    $('run-form').reset();
    updateVisibility();
    showMessage('');
    markFields(null);
  }

  function updateVisibility() {
    $('csv-row').hidden = $('trajectory').value !== 'csv';
    const solver = SOLVERS[$('solver').value];
    $('fixed-step-fields').hidden = solver.adaptive;
    $('adaptive-fields').hidden = !solver.adaptive;
    $('solver-note').textContent = solver.note;
  }

  buildParameterRows();
  const plots = new PlotGroup($('plots'), PLOTS);
  const mechanism = new MechanismView($('mechanism'));
  plots.onScrub = (index) => { pause(); seek(index); };
  $('run-form').addEventListener('submit', run);
  $('reset').addEventListener('click', resetForm);
  $('trajectory').addEventListener('change', updateVisibility);
  $('solver').addEventListener('change', updateVisibility);
  $('play').addEventListener('click', () => (state.playing ? pause() : play()));
  $('scrubber').addEventListener('input', () => {
    if (!state.run) return;
    pause();
    seek(nearestIndex(state.run.t, scrubberTime(Number($('scrubber').value))));
  });
  $('speed').addEventListener('change', () => { state.lastFrame = performance.now(); });
  updateVisibility();
  document.body.dataset.ready = 'true';
  run();
})();
