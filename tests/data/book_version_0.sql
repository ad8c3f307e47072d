-- An order book of the first release, made before books recorded a schema version: its tables
-- lack the columns added later (order_items.delivered_qty, orders.fulfillment_percent,
-- orders.last_activity, orders.closed_at) and it has no index on the last activity. The tables
-- are made only where missing, so the rows can also go into a newer book.
CREATE TABLE IF NOT EXISTS customers (
    customer_id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_name TEXT NOT NULL,
    contact_person TEXT,
    phone TEXT,
    email TEXT,
    address TEXT,
    tags TEXT,
    notes TEXT,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS orders (
    order_id INTEGER PRIMARY KEY AUTOINCREMENT,
    order_number TEXT NOT NULL UNIQUE,
    created_date DATE NOT NULL,
    customer_id INTEGER NOT NULL,
    currency TEXT NOT NULL DEFAULT 'EUR',
    status TEXT NOT NULL DEFAULT 'DRAFT',
    eta_date DATE,
    probability REAL DEFAULT 0.0,
    notes TEXT,
    total REAL DEFAULT 0.0,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (customer_id) REFERENCES customers (customer_id) ON DELETE RESTRICT
);
CREATE TABLE IF NOT EXISTS order_items (
    item_id INTEGER PRIMARY KEY AUTOINCREMENT,
    order_id INTEGER NOT NULL,
    item_name TEXT NOT NULL,
    unit TEXT NOT NULL DEFAULT 'kom',
    quantity REAL NOT NULL DEFAULT 1.0,
    price REAL NOT NULL DEFAULT 0.0,
    discount_percent REAL DEFAULT 0.0,
    tax_percent REAL DEFAULT 0.0,
    total REAL NOT NULL,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (order_id) REFERENCES orders (order_id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS order_status_history (
    history_id INTEGER PRIMARY KEY AUTOINCREMENT,
    order_id INTEGER NOT NULL,
    old_status TEXT,
    new_status TEXT NOT NULL,
    changed_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    notes TEXT,
    FOREIGN KEY (order_id) REFERENCES orders (order_id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS settings (
    setting_key TEXT PRIMARY KEY,
    setting_value TEXT,
    updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_orders_customer ON orders(customer_id);
CREATE INDEX IF NOT EXISTS idx_orders_status ON orders(status);
CREATE INDEX IF NOT EXISTS idx_orders_created ON orders(created_date);
CREATE INDEX IF NOT EXISTS idx_order_items_order ON order_items(order_id);
CREATE INDEX IF NOT EXISTS idx_status_history_order ON order_status_history(order_id);
CREATE INDEX IF NOT EXISTS idx_customers_name ON customers(company_name);
CREATE INDEX IF NOT EXISTS idx_customers_email ON customers(email);

INSERT INTO customers (customer_id, company_name, email) VALUES
    (1, 'Adriatic Timber d.o.o.', 'office@adriatic.example'),
    (2, 'Nordhafen GmbH', NULL);
INSERT INTO orders (order_id, order_number, created_date, customer_id, currency, status, total,
                    created_at, updated_at) VALUES
    (1, 'SO-2023-000001', '2023-02-01', 1, 'EUR', 'OPEN', 1250.5, '2023-02-01 08:00:00',
     '2023-03-15 16:20:00'),
    (2, 'SO-2023-000002', '2023-04-11', 2, 'RSD', 'DRAFT', 0.0, '2023-04-11 09:30:00', NULL);
INSERT INTO order_items (order_id, item_name, unit, quantity, price, total) VALUES
    (1, 'Oak planks', 'm3', 2.5, 400.0, 1000.0),
    (1, 'Delivery', 'kom', 1.0, 250.5, 250.5);
INSERT INTO order_status_history (order_id, old_status, new_status, changed_at) VALUES
    (1, 'DRAFT', 'OPEN', '2023-03-15 16:20:00');
INSERT OR REPLACE INTO settings (setting_key, setting_value) VALUES ('language', 'de');
