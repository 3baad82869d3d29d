-- A network ticket printer of the counter (a raw ESC/POS port on this machine) and one the
-- supervisor's profile may not use.
INSERT INTO OVGateDB_ImpresoraIP (id_impresora_ip, descripcion, ip_dns, puerto) VALUES
  (1, 'Mostrador', '127.0.0.1', 9100),
  (3, 'Cocina', '127.0.0.1', 9101);
