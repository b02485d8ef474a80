// The picture's size on the page: 320 x 200 stretched to 4:3, by the
// largest whole factor of device pixels that fits the stage (crisp), or by
// the fraction that fits where not even one does. Refitted whenever the
// stage or the device pixel ratio changes, with or without a walk. A
// classic script, run where it stands below the stage, so that the first
// layout already has the picture's size (no shift at load).
(function () {
  const stage = document.getElementById('stage');
  const screen = document.getElementById('screen');

  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const width = stage.clientWidth, height = stage.clientHeight;
    let factor = Math.min(width * ratio / 320, height * ratio / 240);
    if (factor >= 1) factor = Math.floor(factor);
    screen.style.width = 320 * factor / ratio + 'px';
    screen.style.height = 240 * factor / ratio + 'px';
  }

  // A ratio of its own has no resize: a query for the ratio now, asked
  // anew each time it stops holding.
  function watchRatio() {
    const now = matchMedia('(resolution: ' + (window.devicePixelRatio || 1) + 'dppx)');
    now.addEventListener('change', () => { fit(); watchRatio(); }, { once: true });
  }

  fit();
  watchRatio();
  new ResizeObserver(fit).observe(stage);
  window.addEventListener('resize', fit);
})();
