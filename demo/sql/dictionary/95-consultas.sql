-- Network printers for the sign-in reply, and a second enabled company.
INSERT INTO OVGateDB_ImpresoraIP (id_impresora_ip, descripcion, ip_dns, puerto) VALUES
  (2, 'Depósito', '127.0.0.2', 9100);
