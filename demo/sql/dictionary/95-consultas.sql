-- Network printers for the sign-in reply, and a second enabled company.
INSERT INTO Empresa (IdEmpresa, NombreEmpresa, NombreBD, Habilita) VALUES
  (3, 'Empresa Anexa S.R.L.', 'ANEXA', 'S');
INSERT INTO Permiso (IDUsuario, IDEmpresa) VALUES (1, 2), (1, 3);
INSERT INTO OVGateDB_ImpresoraIP (id_impresora_ip, descripcion, ip_dns, puerto) VALUES
  (1, 'Mostrador', '127.0.0.1', 9100), (2, 'Depósito', '127.0.0.2', 9100);
