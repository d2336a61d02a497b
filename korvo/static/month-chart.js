// The bar chart of totals by month on the dashboard, drawn by Chart.js (the
// vendored, versioned copy in vendor/, loaded on first use). The canvas is
// an image for assistive technology; the same figures stand in a table
// beside it.

import { formatMoney, formatNumber } from '/shared/office-text.js';

const CHART_SCRIPT = '/static/vendor/chart.js-4.6.1/chart.umd.min.js';
const MONTHS = ['janv.', 'febr.', 'marts', 'apr.', 'maijs', 'jūn.', 'jūl.', 'aug.', 'sept.', 'okt.', 'nov.', 'dec.'];

let library = null;

// The UMD build sets globalThis.Chart when it runs as a module.
function loadChart() {
  if (!library) {
    library = import(CHART_SCRIPT).then(() => globalThis.Chart);
    library.catch(() => { library = null; });
  }
  return library;
}

/** The short Latvian name of the month of "YYYY-MM": "2025-03" -> "marts". */
export function monthName(yearMonth) {
  return MONTHS[Number(String(yearMonth).slice(5, 7)) - 1] || String(yearMonth);
}

/**
 * Draws `months` ([{ month: "YYYY-MM", count, total }]) as bars into
 * `canvas`; `onPick(month)` runs when a bar is clicked. Resolves with
 * { destroy() }; rejects when the library cannot be loaded.
 */
export async function drawMonthChart(canvas, months, { onPick = null } = {}) {
  const Chart = await loadChart();
  const styles = getComputedStyle(document.documentElement);
  const accent = styles.getPropertyValue('--pf-accent').trim() || '#1f5f8b';
  const ink = styles.getPropertyValue('--pf-ink-soft').trim() || '#4f5964';
  const line = styles.getPropertyValue('--pf-line').trim() || '#d9dee3';
  const chart = new Chart(canvas, {
    type: 'bar',
    data: {
      labels: months.map((m) => monthName(m.month)),
      datasets: [{ label: 'Kopā ar PVN', data: months.map((m) => m.total), backgroundColor: accent, borderRadius: 3 }],
    },
    options: {
      responsive: true,
      maintainAspectRatio: false,
      animation: false,
      plugins: {
        legend: { display: false },
        tooltip: {
          callbacks: {
            title: (items) => items.length ? `${monthName(months[items[0].dataIndex].month)} ${months[items[0].dataIndex].month.slice(0, 4)}` : '',
            label: (item) => `${formatMoney(item.parsed.y)} · ${formatNumber(months[item.dataIndex].count, 0)} ier.`,
          },
        },
      },
      scales: {
        x: { ticks: { color: ink }, grid: { display: false } },
        y: { beginAtZero: true, ticks: { color: ink, callback: (value) => `${formatNumber(value, 0)} €` }, grid: { color: line } },
      },
      onClick: (event, elements) => {
        if (onPick && elements.length) onPick(months[elements[0].index].month);
      },
    },
  });
  return { destroy: () => chart.destroy() };
}
