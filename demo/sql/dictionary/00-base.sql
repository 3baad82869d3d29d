-- The ERP's dictionary: companies, users and their permissions, and the service's own tables.
CREATE TABLE Empresa (
  IdEmpresa INT PRIMARY KEY,
  NombreEmpresa VARCHAR(60) NOT NULL,
  NombreBD VARCHAR(60) NOT NULL,
  Habilita CHAR(1) NOT NULL DEFAULT 'S'
);

CREATE TABLE Usuario (
  IDUsuario INT PRIMARY KEY,
  NombreUsuario VARCHAR(30) NOT NULL,
  NotificationMail VARCHAR(100) NULL
);

CREATE TABLE Permiso (
  IDUsuario INT NOT NULL,
  IDEmpresa INT NOT NULL,
  PRIMARY KEY (IDUsuario, IDEmpresa)
);

CREATE TABLE OVGateDB_Param (
  id INT PRIMARY KEY,
  version VARCHAR(20) NULL,
  puerto_https INT NULL
);

CREATE TABLE OVGateDB_Device (
  id VARCHAR(100) PRIMARY KEY,
  device_name VARCHAR(100) NULL,
  secretkey VARCHAR(200) NULL,
  date DATETIME NULL,
  state INT NULL,
  date_sys DATETIME NULL
);

CREATE TABLE OVGateDB_ImpresoraIP (
  id_impresora_ip INT PRIMARY KEY,
  descripcion VARCHAR(60) NULL,
  ip_dns VARCHAR(100) NULL,
  puerto INT NULL
);

INSERT INTO Empresa (IdEmpresa, NombreEmpresa, NombreBD, Habilita) VALUES
  (1, 'Empresa Demo S.A.', 'DEMO', 'S'),
  (2, 'Empresa Inhabilitada', 'VIEJA', 'N');

INSERT INTO Usuario (IDUsuario, NombreUsuario, NotificationMail) VALUES
  (1, 'SUPERVISOR', 'supervisor@demo.example'),
  (2, 'VENDEDOR', NULL);

INSERT INTO Permiso (IDUsuario, IDEmpresa) VALUES (1, 1), (2, 1);

INSERT INTO OVGateDB_Param (id, version, puerto_https) VALUES (1, '1.0', 3000);
