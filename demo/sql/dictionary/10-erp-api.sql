-- Demo data of the ERP web API's stand-in (demo/standin/peers/erp_api.py); the service never
-- reads these tables. Passwords are kept as PBKDF2-HMAC-SHA256 hashes with a salt per user.
CREATE TABLE DemoApiUsuario (
  IDUsuario INT PRIMARY KEY,
  NombreUsuario VARCHAR(30) NOT NULL,
  Sal VARCHAR(64) NOT NULL,
  Hash VARCHAR(128) NOT NULL,
  Iteraciones INT NOT NULL
);

-- What GET /Api/GetById answers as `value` for a company, process and id (JSON text).
CREATE TABLE DemoApiRegistro (
  IdEmpresa INT NOT NULL,
  Proceso INT NOT NULL,
  Id INT NOT NULL,
  Valor VARCHAR(MAX) NOT NULL,
  PRIMARY KEY (IdEmpresa, Proceso, Id)
);

INSERT INTO DemoApiUsuario (IDUsuario, NombreUsuario, Sal, Hash, Iteraciones) VALUES
  (1, 'SUPERVISOR', '5f1c0c7e2d9a4b3188e6a1f04c7d2e90',
   '226948eabe74b6e907c88e74ddb1ed42c4713cef5ddf0ed9996867b4e6797a58', 20000),
  (2, 'VENDEDOR', 'a83e5b0d17c24f6e9b1d0c3a7e52f418',
   '1b7539a03a24a5b775a2b3929009ae575552274677a87eefbcd9b16c35b59f23', 20000);

-- The sales parameters (process 780) of the demo company: its mail settings.
INSERT INTO DemoApiRegistro (IdEmpresa, Proceso, Id, Valor) VALUES
  (1, 780, 1, '{"ID_GVA16": 1, "SERV_SMTP": "127.0.0.1", "PTO_SMTP": 2525, "SSL_SMTP": false, "USU_MAIL": "ventas@demo.example", "ORI_MAIL": "ventas@demo.example", "CLAVE_MAIL": "demo-mail", "AUTEN_SMTP": true}');
