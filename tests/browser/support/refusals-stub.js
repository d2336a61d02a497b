// STAND-IN for GET /api/refusals until korvo-server answers it itself:
// openApp() fulfils the route with this table in every page it opens.
// Once the service has the route, delete this file and its use in
// harness.js; the tests then run against the service's own table.
//
// The entries are the service's texts of today that name a field of a
// work record, in the shape the route answers.

export const REFUSALS = {
  refusals: [
    { text: 'Adrese nedrīkst pārsniegt 80 rakstzīmes.', field: 'address' },
    { text: 'Laukam "address" jābūt tekstam.', field: 'address' },
    { text: 'Darba datumam jābūt YYYY-MM-DD vai DD.MM.YYYY formātā.', field: 'date' },
    { text: 'Trūkst darba datuma.', field: 'date' },
    { text: 'Laukam "date" jābūt tekstam.', field: 'date' },
    { text: 'Darbinieku sarakstam jābūt masīvam.', field: 'workers' },
    { text: 'Nederīga skaitliska daudzums {n}.', field: 'items', part: 'quantity' },
    { text: 'Nederīga skaitliska cena {n}.', field: 'items', part: 'unit_price' },
    { text: 'Darba ierakstam #{n} trūkst koda.', field: 'items', part: 'code' },
    { text: 'Darba ierakstam #{n} jābūt [code, quantity, unit_price, mechanism].', field: 'items', part: 'shape' },
    { text: 'Darba ierakstam #{n} jābūt objektam.', field: 'items', part: 'shape' },
    { text: 'Darba ieraksta #{n} kods: {detail}', field: 'items', part: 'code' },
    { text: 'Darba ieraksta #{n} nosaukums: {detail}', field: 'items', part: 'name' },
    { text: 'Darba ieraksta #{n} mērvienība: {detail}', field: 'items', part: 'unit' },
    { text: 'Darba ieraksta #{n} kataloga ieraksts: {detail}', field: 'items', part: 'catalog_id' },
    { text: 'Darba ieraksta #{n} daudzums: {detail}', field: 'items', part: 'quantity' },
    { text: 'Darba ieraksta #{n} cena: {detail}', field: 'items', part: 'unit_price' },
    { text: 'Citu izdevumu ierakstam #{n} jābūt [description, amount].', field: 'expenses', part: 'shape' },
    { text: 'Citu izdevumu ierakstam #{n} jābūt objektam.', field: 'expenses', part: 'shape' },
    { text: 'Citu izdevumu ieraksta #{n} aprakstam jābūt tekstam.', field: 'expenses', part: 'description' },
    { text: 'Citu izdevumu ieraksta #{n} summa: {detail}', field: 'expenses', part: 'amount' },
    { text: 'Piezīmes: {detail}', field: 'notes' },
    { text: 'Darba koeficients: {detail}', field: 'work_coefficient' },
    { text: 'Transporta koeficients: {detail}', field: 'transport_coefficient' },
    { text: 'Transporta cena: {detail}', field: 'transport_price' },
    { text: '"base_revision" jābūt veselam skaitlim.', field: 'base_revision' },
    { text: 'Šo ierakstu kopš atvēršanas ir mainījis kāds cits (tagad revīzija {n}). Pārlādē to, lai redzētu jaunāko versiju.', field: 'base_revision' },
  ],
};

/** Answers GET /api/refusals of every page of `context` with REFUSALS. */
export function stubRefusals(context) {
  return context.route('**/api/refusals', (route) => route.fulfill({
    status: 200, contentType: 'application/json; charset=utf-8', body: JSON.stringify(REFUSALS),
  }));
}
