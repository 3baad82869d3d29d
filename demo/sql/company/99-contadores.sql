-- The demo company as a live one stands: the payment gateway set. The builder moves the
-- identity counters past the rows of every script after this one has run.

-- The restaurant's row ids of TRA17 are drawn per column.
INSERT INTO ov_counters (tabla, columna, valor) VALUES ('TRA17', 'id', 0);

-- MercadoPago's settings on the stand-in that scripts/run-demo starts (config.ini's
-- [MercadoPago] ApiUrl); the token is the stand-in's own.
UPDATE OVGateDB_Param SET mercadopago_json = '{"AccessToken":"APP_USR-1234567890123456-121412-0123456789abcdef0123456789abcdef-987654321","NotificationUrl":"http://localhost:3000","NotificationEndPoint":"/mercadopago/notification","NotificationToken":"demo-aviso"}'
  WHERE ID = 1;
