-- An order book of version 3, as the program made it before customers had tax numbers and
-- payment terms and orders had terms and the customer's reference: each order, line and
-- customer carries its saved version, and orders, customers and status changes name who changed
-- them last.
CREATE TABLE customers (
    customer_id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_name TEXT NOT NULL,
    contact_person TEXT,
    phone TEXT,
    email TEXT,
    address TEXT,
    tags TEXT,
    notes TEXT,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    row_version INTEGER NOT NULL DEFAULT 1,
    changed_by TEXT
);
CREATE TABLE orders (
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
    fulfillment_percent REAL DEFAULT 0.0,
    last_activity DATE DEFAULT CURRENT_DATE,
    closed_at TIMESTAMP,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    row_version INTEGER NOT NULL DEFAULT 1,
    changed_by TEXT,
    FOREIGN KEY (customer_id) REFERENCES customers (customer_id) ON DELETE RESTRICT
);
CREATE TABLE order_items (
    item_id INTEGER PRIMARY KEY AUTOINCREMENT,
    order_id INTEGER NOT NULL,
    item_name TEXT NOT NULL,
    unit TEXT NOT NULL DEFAULT 'kom',
    quantity REAL NOT NULL DEFAULT 1.0,
    delivered_qty REAL DEFAULT 0.0,
    price REAL NOT NULL DEFAULT 0.0,
    discount_percent REAL DEFAULT 0.0,
    tax_percent REAL DEFAULT 0.0,
    total REAL NOT NULL,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    row_version INTEGER NOT NULL DEFAULT 1,
    FOREIGN KEY (order_id) REFERENCES orders (order_id) ON DELETE CASCADE
);
CREATE TABLE order_status_history (
    history_id INTEGER PRIMARY KEY AUTOINCREMENT,
    order_id INTEGER NOT NULL,
    old_status TEXT,
    new_status TEXT NOT NULL,
    changed_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    notes TEXT,
    changed_by TEXT,
    FOREIGN KEY (order_id) REFERENCES orders (order_id) ON DELETE CASCADE
);
CREATE TABLE settings (
    setting_key TEXT PRIMARY KEY,
    setting_value TEXT,
    updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX idx_orders_created ON orders(created_date);
CREATE INDEX idx_orders_last_activity ON orders(last_activity);
CREATE INDEX idx_order_items_order ON order_items(order_id);
CREATE INDEX idx_status_history_order ON order_status_history(order_id);
CREATE INDEX idx_customers_name ON customers(company_name);
CREATE INDEX idx_customers_email ON customers(email);
CREATE INDEX idx_orders_customer_created ON orders(customer_id, created_date);
CREATE INDEX idx_orders_status_created ON orders(status, created_date);
CREATE INDEX idx_orders_status_created_desc ON orders(status, created_date DESC);
CREATE INDEX idx_orders_currency_created
    ON orders(COALESCE(NULLIF(currency, ''), 'RSD'), created_date);
CREATE INDEX idx_orders_currency_created_desc
    ON orders(COALESCE(NULLIF(currency, ''), 'RSD'), created_date DESC);
CREATE INDEX idx_orders_fulfillment_created ON orders(fulfillment_percent, created_date);
CREATE INDEX idx_orders_fulfillment_created_desc ON orders(fulfillment_percent, created_date DESC);
CREATE INDEX idx_orders_eta_created ON orders(eta_date, created_date);
CREATE INDEX idx_orders_eta_created_desc ON orders(eta_date, created_date DESC);
CREATE INDEX idx_orders_total_created ON orders(total, created_date);

INSERT INTO customers (customer_id, company_name, email, row_version) VALUES
    (1, 'Adriatic Timber d.o.o.', 'office@adriatic.example', 3),
    (2, 'Nordhafen GmbH', NULL, 1);
INSERT INTO orders (order_id, order_number, created_date, customer_id, currency, status, total,
                    fulfillment_percent, last_activity, created_at, updated_at, row_version) VALUES
    (1, 'SO-2025-000001', '2025-02-01', 1, 'EUR', 'OPEN', 1250.5, 0.0, '2025-03-15',
     '2025-02-01 08:00:00', '2025-03-15 16:20:00', 2),
    (2, 'SO-2025-000002', '2025-04-11', 2, 'RSD', 'DRAFT', 0.0, 0.0, '2025-04-11',
     '2025-04-11 09:30:00', NULL, 1);
INSERT INTO order_items (order_id, item_name, unit, quantity, price, total) VALUES
    (1, 'Oak planks', 'm3', 2.5, 400.0, 1000.0),
    (1, 'Delivery', 'kom', 1.0, 250.5, 250.5);
INSERT INTO order_status_history (order_id, old_status, new_status, changed_at) VALUES
    (1, 'DRAFT', 'OPEN', '2025-03-15 16:20:00');
INSERT INTO settings (setting_key, setting_value) VALUES ('language', 'de'), ('currency', 'EUR');
PRAGMA user_version = 3;
