// Bulk data for tests and measurements that need a register of realistic
// size: work records made through the API, several requests in flight.

const STREETS = ['Brīvības iela', 'Rīgas iela', 'Skolas iela', 'Jūras iela', 'Ostas iela', 'Dzirnavu iela'];
const TOWNS = ['Rīga', 'Cēsis', 'Ogre', 'Liepāja', 'Ventspils', 'Jūrmala'];

/** The n-th seeded record: three service lines, one expense, two workers. */
export function seededRecord(n) {
  const day = String((n % 28) + 1).padStart(2, '0');
  const month = String((n % 12) + 1).padStart(2, '0');
  return {
    address: `${TOWNS[n % TOWNS.length]}, ${STREETS[n % STREETS.length]} ${n + 1}`,
    date: `2025-${month}-${day}`,
    workers: ['Jānis Bērziņš', n % 2 ? 'Anna Ozola' : 'Pēteris Jauniņš'],
    items: [
      { code: 'EL.1', name: 'Kabeļa ievilkšana', unit: 'm', quantity: (n % 7) + 1, unit_price: 12.34, mechanism: n % 3 === 0 },
      { code: 'SA.1', name: 'Caurules nomaiņa', unit: 'gab.', quantity: 1, unit_price: 20 },
      { code: 'SA.2', name: 'Santehniķa darbs', unit: 'h', quantity: 2.5, unit_price: 7.5 },
    ],
    expenses: [{ description: 'Materiāli', amount: 10 + (n % 5) }],
    notes: n % 4 === 0 ? 'Darbs pabeigts laikā, klients apmierināts.' : '',
  };
}

/** Stores `count` seeded records through POST /api/works; resolves with their answers. */
export async function seedWorks(server, count, { parallel = 8 } = {}) {
  const answers = new Array(count);
  let next = 0;
  async function lane() {
    while (next < count) {
      const n = next++;
      answers[n] = await server.api('POST', '/api/works', seededRecord(n));
    }
  }
  await Promise.all(Array.from({ length: Math.min(parallel, count) }, lane));
  return answers;
}
